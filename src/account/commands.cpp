/*
 * Adapts the account's jobs to the dispatcher: a body reads its arguments, runs a job and wraps
 * the outcome as a JSON reply. Errors of the sign-in, account and feedback jobs become the
 * command's error, while the inbox commands answer a plain default when their job panics. Commands
 * that need the shared AccountState, such as both sign-ins, are bound together with it and take it
 * by reference.
 */
#include "account/commands.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "account/browser_sign_in.h"
#include "account/feedback.h"
#include "account/inbox.h"
#include "account/sign_in.h"
#include "commands/reply.h"
#include "core/panic.h"
#include "core/settings_store.h"

namespace zv::account {

using commands::CallArgs;
using commands::Context;

namespace {

Result<json::Value> text_reply(Result<std::string> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  return commands::reply::text(*outcome);
}

}  // namespace

namespace cmd {

Result<json::Value> login_user(AccountState& state, Context&, const CallArgs& a) {
  // Takes its machine root from the same state as the browser sign-in, so both describe the same
  // machine.
  return text_reply(login_job(a.text("email"), a.text("pass"), state.machine_root));
}

Result<json::Value> account_api(Context&, const CallArgs& a) {
  return account_api_job(a.text("action"), a.get<std::map<std::string, std::string>>("fields"));
}

Result<json::Value> get_saved_email(Context&, const CallArgs&) {
  // Answers from the stored settings without asking the service.
  return commands::reply::opt_text(load_config().user_email);
}

Result<json::Value> get_nickname(Context&, const CallArgs&) { return commands::reply::opt_text(load_config().nickname); }

Result<json::Value> logout(Context&, const CallArgs&) {
  sign_out();
  return commands::reply::nothing();
}

Result<json::Value> browser_login(AccountState& state, Context&, const CallArgs&) {
  // Holds its thread until the sign-in ends, which by default can take 600 seconds of waiting plus
  // the exchange. A cancel reaches it through the counter in `state`.
  return text_reply(browser_sign_in_job(state));
}

// A list job that failed answers the empty list, as the service's failures do (its panic is
// still logged).
Result<json::Value> inbox_fetch(Context&, const CallArgs&) {
  // The assignment below happens only after the job has returned, so a panic leaves this empty
  // array as the answer.
  json::Value items = json::Value::array();
  (void)run_guarded("inbox_fetch", [&] { items = inbox_list_job(); });
  return items;
}

Result<json::Value> inbox_read(Context&, const CallArgs& a) {
  const auto& ids = a.get<std::vector<std::int64_t>>("ids");
  // With nothing to mark, the answer is true without running the job.
  if (ids.empty()) return commands::reply::boolean(true);
  // Stays false unless the job returns true, so a panic reads as not confirmed.
  bool confirmed = false;
  (void)run_guarded("inbox_read", [&] { confirmed = inbox_read_job(ids); });
  return commands::reply::boolean(confirmed);
}

Result<json::Value> send_feedback(AccountState& state, Context&, const CallArgs& a) {
  // Filled by position, so the order must match FeedbackForm's members; two swapped strings would
  // still compile. The last four stay empty optionals when the argument is absent.
  const FeedbackForm form{a.text("topic"),          a.text("message"),          a.opt<std::string>("email"),
                          a.opt<std::string>("kind"), a.opt<std::string>("context"), a.opt<std::string>("screenshot")};
  if (auto sent = send_feedback_job(form, state.machine_root); !sent) return std::move(sent).take_error();
  return commands::reply::nothing();
}

}  // namespace cmd

// The names bound here are what callers use, so they must stay as they are even if a body is
// renamed.
void register_account_commands(commands::Dispatcher& d, AccountState& state) {
  // Signing in and out, and the stored account.
  d.bind("login_user", state, cmd::login_user);
  d.bind("browser_login", state, cmd::browser_login);
  d.bind("account_api", cmd::account_api);
  d.bind("get_saved_email", cmd::get_saved_email);
  d.bind("get_nickname", cmd::get_nickname);
  d.bind("logout", cmd::logout);

  // The vendor's messages and feedback.
  d.bind("inbox_fetch", cmd::inbox_fetch);
  d.bind("inbox_read", cmd::inbox_read);
  d.bind("send_feedback", state, cmd::send_feedback);
}

}  // namespace zv::account
