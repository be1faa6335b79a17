#pragma once
// Sign-in through the browser: a one-shot listener on 127.0.0.1 waits for the service's page to
// send the browser back with a one-time code, which is exchanged, with the proof key whose
// SHA-256 the browser carried to the service, for the account's sign-in reply (the proof-key
// scheme of OAuth PKCE, with the challenge in lower-case hex).
//
// Threads: browser_sign_in_job blocks for the whole wait (the blocking pool); it serves its
// listener itself, one connection at a time. The rest may run on any thread.

#include <optional>
#include <string>
#include <string_view>

#include "account/account_state.h"
#include "core/http.h"
#include "records/result.h"

namespace zv::account {

// How long the waiting attempt sleeps between looks at its listener, its counter and its deadline.
inline constexpr std::chrono::milliseconds browser_poll_interval = 150ms;

// SHA-256 of the verifier's characters as 64 lower-case hex digits.
std::string code_challenge(std::string_view verifier);

// The request target of an HTTP request's first line: between its first and second space (or the
// line's end); none when the line has no space or the target is empty.
std::optional<std::string> request_target(std::string_view request);

struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
};
// The `code` and `state` of the query after "/cb?", values as they stand (no percent-decoding);
// a later pair replaces an earlier one.
CallbackQuery parse_callback_query(std::string_view query);

// A code of 1 to 128 ASCII letters and digits, and a state equal to `expected` (compared in
// constant time).
bool callback_is_valid(const CallbackQuery& callback, std::string_view expected_state);

// Posts bcode, verifier, hwid and pc_info to "{base}/{path}"; the reply's body whatever its status,
// else the client's error text.
Result<std::string> browser_token_exchange(const HttpClient& client, const std::string& base, const std::string& path,
                                           const std::string& code, const std::string& verifier,
                                           const std::string& device_id,
                                           const std::filesystem::path& machine_root = "/");

// Finds the account's e-mail in an "email=" field of the reply and stores the reply as a password
// sign-in would; an "OK" reply without an e-mail fails with "ERROR|Сайт не прислал почту аккаунта".
Result<std::string> apply_exchange_reply(const std::string& reply);

// One attempt: the reply text of the stored sign-in, or "cancel", "timeout", the service's
// failure reply, the client's error text or the system's text of a failed listener or browser.
Result<std::string> browser_sign_in_job(const AccountState& state);

}  // namespace zv::account
