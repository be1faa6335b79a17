/*
 * Declares command handlers that share one shape: the dispatcher's context and the call's
 * arguments go in, a JSON value or an error comes out. The uniform signature lets a binding
 * routine treat them alike, so a handler that needs something more has to get it from the context,
 * the arguments or process-wide state. The LibraryEnv that the folder-trimming handlers receive is
 * absent from these signatures.
 */
#pragma once
// The sound library's store and settings commands: usage statistics, metadata and covers, the
// library folders and switches.

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::library {
struct LibraryEnv;
}

// The bodies, named like their commands; bound by register_library_commands (library/commands.h).
namespace zv::library::cmd {
Result<json::Value> log_sfx_event(commands::Context&, const commands::CallArgs&);
// Within cmd this name hides the zv::library function that takes a file and a list of names, so a
// body reaches that one by writing library::.
Result<json::Value> log_sfx_impressions(commands::Context&, const commands::CallArgs&);
Result<json::Value> load_sfx_metadata(commands::Context&, const commands::CallArgs&);
Result<json::Value> save_sfx_metadata(commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_covers_dir(commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_cover_save(commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_cover_delete(commands::Context&, const commands::CallArgs&);
// Not the get_export_path() without arguments that the trim jobs call from zv::library; the
// namespace keeps the two apart.
Result<json::Value> get_export_path(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_export_path(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_import_dir(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_sfx_paths(commands::Context&, const commands::CallArgs&);
Result<json::Value> add_sfx_path(commands::Context&, const commands::CallArgs&);
Result<json::Value> remove_sfx_path(commands::Context&, const commands::CallArgs&);
Result<json::Value> add_split_path(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_split_paths(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_sfx_volume(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_sfx_volume(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_previews_path(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_lib_store(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_sfx_cloud_lib(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_sfx_cloud_lib(commands::Context&, const commands::CallArgs&);
}  // namespace zv::library::cmd
