/*
 * Ties the pages' subtitle command names to their bodies, which share the one SubsState bound with
 * them. The two bodies defined here hand on to functions of the same name in zv::subs.
 */
#include "subs/commands.h"

#include "subs/styles.h"

namespace zv::subs {

void register_subs_commands(commands::Dispatcher& d, SubsState& state) {
  d.bind("subs_status", state, cmd::subs_status);
  d.bind("subs_styles", state, cmd::subs_styles);
  d.bind("subs_start", state, cmd::subs_start);
  d.bind("subs_resume", state, cmd::subs_resume);
  d.bind("subs_restyle", state, cmd::subs_restyle);
  d.bind("subs_render", state, cmd::subs_render);
  d.bind("subs_cancel", state, cmd::subs_cancel);
  d.bind("subs_project", state, cmd::subs_project);
  d.bind("subs_projects", state, cmd::subs_projects);
  d.bind("subs_srt", state, cmd::subs_srt);
  d.bind("subs_delete", state, cmd::subs_delete);
  d.bind("subs_attach", state, cmd::subs_attach);
  d.bind("subs_timeline", state, cmd::subs_timeline);
  d.bind("subs_place", state, cmd::subs_place);
  d.bind("subs_unplace", state, cmd::subs_unplace);
  d.bind("subs_frame", state, cmd::subs_frame);
  d.bind("subs_quota", state, cmd::subs_quota);
  d.bind("subs_edit_open", state, cmd::subs_edit_open);
  d.bind("subs_edit_close", state, cmd::subs_edit_close);
  d.bind("subs_edit_api", state, cmd::subs_edit_api);
}

}  // namespace zv::subs

namespace zv::subs::cmd {

// Until app_handle_set is true, emit_subs_progress returns without sending, and a finished edit
// does not place a timeline project's titles. The release store pairs with the acquire loads
// there; open_editor sets the flag too.
Result<json::Value> subs_status(SubsState& state, Context&, const CallArgs&) {
  // The first subtitle command opens the way for the runners' progress events.
  state.app_handle_set.store(true, std::memory_order_release);
  // The qualified name picks the one-argument function, not this command.
  return subs::subs_status(state);
}

Result<json::Value> subs_styles(SubsState& state, Context&, const CallArgs&) { return subs::subs_styles(state); }

}  // namespace zv::subs::cmd
