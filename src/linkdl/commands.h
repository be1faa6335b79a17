#pragma once
// The link downloader's commands. Their bodies are named like the commands in zv::linkdl::cmd;
// each runs the one-time start-up of the store first (store.h).

#include "commands/dispatcher.h"
#include "linkdl/store.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::linkdl {

// Binds the link downloader's commands; `linkdl` must outlive the dispatcher's calls.
void register_linkdl_commands(commands::Dispatcher& d, Linkdl& linkdl);

}  // namespace zv::linkdl

namespace zv::linkdl::cmd {
Result<json::Value> linkdl_state(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_set_dir(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_clear_history(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_tools_update(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_probe(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_start(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_retry(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_cancel(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_remove(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_storyboard(Linkdl&, commands::Context&, const commands::CallArgs&);
Result<json::Value> linkdl_preview(Linkdl&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::linkdl::cmd
