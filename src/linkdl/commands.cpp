#include "linkdl/commands.h"

#include "commands/reply.h"
#include "linkdl/link_probe.h"

namespace zv::linkdl {

using commands::CallArgs;
using commands::Context;

namespace cmd {

Result<json::Value> linkdl_state(Linkdl& linkdl, Context&, const CallArgs&) {
  return linkdl_state_json(linkdl.store().linkdl_state_snapshot());
}

Result<json::Value> linkdl_set_dir(Linkdl& linkdl, Context&, const CallArgs& a) {
  auto state = linkdl.store().set_dir(a.text("path"));
  if (!state) return std::move(state).take_error();
  return linkdl_state_json(*state);
}

Result<json::Value> linkdl_clear_history(Linkdl& linkdl, Context&, const CallArgs&) {
  linkdl.store().clear_history();
  return commands::reply::nothing();
}

Result<json::Value> linkdl_tools_update(Linkdl& linkdl, Context&, const CallArgs&) {
  LinkdlStore& store = linkdl.store();
  // The install's own text has gone to the log; the page gets the fixed "no_tools" reply.
  if (auto installed = store.install_link_tools_job(); !installed) return error(error_reply_text(LdError{"no_tools", ""}));
  return linkdl_state_json(store.linkdl_state_snapshot());
}

Result<json::Value> linkdl_probe(Linkdl& linkdl, Context&, const CallArgs& a) {
  LinkProbe probed = linkdl_probe_link(linkdl.store(), a.text("url"));
  if (!probed.probe) return error(error_reply_text(probed.error));
  return ld_probe_to_json(*probed.probe);
}

}  // namespace cmd

void register_linkdl_commands(commands::Dispatcher& d, Linkdl& linkdl) {
  // The store and its state.
  d.bind("linkdl_state", linkdl, cmd::linkdl_state);
  d.bind("linkdl_set_dir", linkdl, cmd::linkdl_set_dir);
  d.bind("linkdl_clear_history", linkdl, cmd::linkdl_clear_history);
  // The download tools.
  d.bind("linkdl_tools_update", linkdl, cmd::linkdl_tools_update);
  // Probing a link (blocking pool).
  d.bind("linkdl_probe", linkdl, cmd::linkdl_probe);
  // Download jobs (job_commands.cpp).
  d.bind("linkdl_start", linkdl, cmd::linkdl_start);
  d.bind("linkdl_retry", linkdl, cmd::linkdl_retry);
  d.bind("linkdl_cancel", linkdl, cmd::linkdl_cancel);
  d.bind("linkdl_remove", linkdl, cmd::linkdl_remove);
  // Storyboard sheets of a probed link (storyboard_command.cpp).
  d.bind("linkdl_storyboard", linkdl, cmd::linkdl_storyboard);
  // Playing a probed link before it is downloaded (preview_command.cpp).
  d.bind("linkdl_preview", linkdl, cmd::linkdl_preview);
}

}  // namespace zv::linkdl
