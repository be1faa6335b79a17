#pragma once
// The account's commands: sign-in by password and through the browser, the account API, the
// stored account, sign-out, the vendor's messages and feedback. Their bodies are named like the
// commands in zv::account::cmd (commands.cpp); the jobs behind them are in sign_in, browser_sign_in,
// inbox and feedback.

#include "account/account_state.h"
#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::account {

// Binds the account's commands; `state` must outlive the dispatcher's calls.
void register_account_commands(commands::Dispatcher& d, AccountState& state);

}  // namespace zv::account

namespace zv::account::cmd {
Result<json::Value> login_user(AccountState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> account_api(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_saved_email(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_nickname(commands::Context&, const commands::CallArgs&);
Result<json::Value> logout(commands::Context&, const commands::CallArgs&);
Result<json::Value> browser_login(AccountState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> inbox_fetch(commands::Context&, const commands::CallArgs&);
Result<json::Value> inbox_read(commands::Context&, const commands::CallArgs&);
Result<json::Value> send_feedback(AccountState&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::account::cmd
