#pragma once
// The subtitle commands of the pages. Their bodies are named like the commands in zv::subs::cmd.
#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {
// Binds the commands; `state` must outlive the dispatcher's calls.
void register_subs_commands(commands::Dispatcher& d, SubsState& state);
}  // namespace zv::subs

namespace zv::subs::cmd {
using commands::CallArgs;
using commands::Context;
Result<json::Value> subs_status(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_styles(SubsState&, Context&, const CallArgs&);
// Projects and their jobs (project_commands.cpp).
Result<json::Value> subs_start(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_resume(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_restyle(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_render(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_cancel(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_project(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_projects(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_srt(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_delete(SubsState&, Context&, const CallArgs&);
// The timeline open in Resolve, placement, the frame grab and the allowance (timeline_commands.cpp).
Result<json::Value> subs_attach(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_timeline(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_place(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_unplace(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_frame(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_quota(SubsState&, Context&, const CallArgs&);
// The subtitle editor (editor_commands.cpp).
Result<json::Value> subs_edit_open(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_edit_close(SubsState&, Context&, const CallArgs&);
Result<json::Value> subs_edit_api(SubsState&, Context&, const CallArgs&);
}  // namespace zv::subs::cmd
