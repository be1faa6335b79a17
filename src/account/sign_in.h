#pragma once
// Password sign-in, the account API and sign-out: the jobs behind login_user, account_api and
// logout, the machine description every sign-in sends, and the step that stores a sign-in reply
// (which the browser sign-in ends in too).
//
// Threads: login_job and account_api_job block on the network (the blocking pool); the rest may
// run on any thread.

#include <filesystem>
#include <map>
#include <string>

#include "core/http.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::account {

// The clients of the sign-in and code exchange, and of the account API.
HttpSettings sign_in_http_settings();      // 5 s / 10 s
HttpSettings account_api_http_settings();  // 5 s / 25 s

// "{kernel} {version} | {processor} | {GiB} GB RAM" ("Linux 12 | AMD Ryzen 7 | 15 GB RAM"), read
// afresh from the machine whose "/" is `root`.
std::string machine_info(const std::filesystem::path& root = "/");

// A reply beginning "OK" stores the e-mail, the token (field 4; cleared when empty or missing) and
// the trimmed nickname (field 5; kept when missing) in one settings update and is the success.
// Any other reply is the error, and nothing is stored.
Result<std::string> apply_login_reply(const std::string& email, const std::string& reply);

// Posts email, password, hwid and pc_info to api_login.php and applies the reply, whatever its
// status. The attempt's line goes to standard output only; the password goes nowhere else.
Result<std::string> login_job(const std::string& email, const std::string& password,
                              const std::filesystem::path& machine_root = "/");

// Posts the fields, `action` among them in place of any the page sent, to api_app_account.php;
// the reply's JSON whatever its status, else the client's or the reader's error text.
Result<json::Value> account_api_job(const std::string& action, std::map<std::string, std::string> fields);

// Clears the e-mail, nickname and token in one settings update, then deletes effects_cache.json
// in the app data folder if it is there.
void sign_out();

}  // namespace zv::account
