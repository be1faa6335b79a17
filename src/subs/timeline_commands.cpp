// The subtitle section's commands on the timeline open in Resolve: its project, what Resolve
// shows, placing and removing subtitles, the frame grab, and the account's allowance.
#include "core/service_clients.h"
#include "subs/commands.h"
#include "subs/quota.h"
#include "subs/timeline_project.h"

namespace zv::subs::cmd {

Result<json::Value> subs_attach(SubsState& state, Context&, const CallArgs&) { return attach_timeline_project(state); }

// Never an error: the page polls it, and a failure of any kind is an answer it shows.
Result<json::Value> subs_timeline(SubsState& state, Context&, const CallArgs&) {
  try {
    return current_timeline_status(state);
  } catch (...) {
  }
  json::Value reply = json::Value::object();
  reply["ok"] = false;
  reply["err"] = "panic";
  return reply;
}

Result<json::Value> subs_place(SubsState& state, Context&, const CallArgs& args) {
  return place_project_subtitles(state, args.text("id"));
}

Result<json::Value> subs_unplace(SubsState& state, Context&, const CallArgs& args) {
  return unplace_project_subtitles(state, args.text("id"));
}

Result<json::Value> subs_frame(SubsState& state, Context&, const CallArgs&) { return grab_timeline_frame(state); }

Result<json::Value> subs_quota(SubsState& state, Context&, const CallArgs&) {
  const auto token = state.token ? state.token() : account_token();
  if (token.empty()) return error("no_account");
  const auto url = state.service_url ? state.service_url() : service_base_url();
  return subs_quota_task(url, token, state.quota_timeout);
}

}  // namespace zv::subs::cmd
