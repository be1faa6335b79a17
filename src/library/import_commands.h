#pragma once
// The commands of a drop on the sound library: the drop scan, the import and its undo.

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::library {
}  // namespace zv::library

namespace zv::library {
struct LibraryEnv;
}

// The bodies, named like their commands; bound by register_library_commands (library/commands.h).
namespace zv::library::cmd {
Result<json::Value> sfx_drop_scan(commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_import_files(commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_import_undo(commands::Context&, const commands::CallArgs&);
}  // namespace zv::library::cmd
