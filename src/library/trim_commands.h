#pragma once
// The trimming commands: sfx_trim_file, sfx_trim_folder, sfx_trim_revert, sfx_trim_revert_file,
// sfx_trim_status.

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

#include "library/trim_jobs.h"

namespace zv::library {
struct LibraryEnv;
}

// The bodies, named like their commands; bound by register_library_commands (library/commands.h).
namespace zv::library::cmd {
Result<json::Value> sfx_trim_file(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_trim_folder(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_trim_revert(commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_trim_revert_file(commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_trim_status(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::library::cmd
