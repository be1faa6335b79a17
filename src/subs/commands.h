#pragma once
// The subtitle engine side's commands. Their bodies are named like the commands in zv::subs::cmd.
#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {
// Binds the commands; `state` must outlive the dispatcher's calls.
void register_subs_commands(commands::Dispatcher& d, SubsState& state);
}  // namespace zv::subs

namespace zv::subs::cmd {
Result<json::Value> subs_status(SubsState&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::subs::cmd
