#pragma once
// The cloud library's commands: downloads into the library and for listening, the music queries,
// and the once-per-process readable-copy check that the first tray language starts.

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
Result<json::Value> cloud_lib_download(commands::Context&, const commands::CallArgs&);
Result<json::Value> cloud_music_cache(commands::Context&, const commands::CallArgs&);
Result<json::Value> cloud_music_folder(commands::Context&, const commands::CallArgs&);
Result<json::Value> cloud_music_info(commands::Context&, const commands::CallArgs&);
Result<json::Value> cloud_music_rows(commands::Context&, const commands::CallArgs&);
}  // namespace zv::library::cmd
