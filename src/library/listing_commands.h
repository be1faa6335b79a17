#pragma once
// get_sfx_files: the sound list of one library section; sfx_media_base: where the pages fetch its
// files over http (media_server.h).

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

#include "library/listing.h"

namespace zv::library {
struct LibraryEnv;
}

// The bodies, named like their commands; bound by register_library_commands (library/commands.h).
namespace zv::library::cmd {
Result<std::string> get_sfx_files(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_media_base(const LibraryEnv&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::library::cmd
