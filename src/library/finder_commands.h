#pragma once
// The audio finder's commands: the search of the disks and the looks into one chosen folder.

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::library {
struct LibraryEnv;
}

// The bodies, named like their commands; bound by register_library_commands (library/commands.h).
namespace zv::library::cmd {
Result<json::Value> audio_find(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> audio_find_kind(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> audio_find_files(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> audio_probe(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::library::cmd
