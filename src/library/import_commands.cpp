/*
 * Unpacks the call arguments for the drop scan, the import and its undo, and turns their results
 * into JSON replies or errors.
 */
#include "library/import_commands.h"

#include "audio/decode.h"
#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "library/drop_scan.h"
#include "library/import.h"
#include "core/settings_store.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;

namespace cmd {

Result<json::Value> sfx_drop_scan(Context&, const CallArgs& a) {
  return library::sfx_drop_scan(a.get<std::vector<std::string>>("paths"), a.opt<std::string>("section"), load_config(),
                       [](const std::filesystem::path& p) { return audio::probe_audio(p); });
}

Result<json::Value> sfx_import_files(Context&, const CallArgs& a) {
  auto reply = sfx_import_worker(a.get<std::vector<std::string>>("files"), a.opt<std::string>("section"),
                                 a.opt<std::string>("dest"), emit_import_progress);
  // Only a refusal of the whole import, such as "busy", ends here; single files that failed are
  // counted inside a successful reply.
  if (!reply) return std::move(reply).take_error();
  return rec::to_value(*reply);
}

Result<json::Value> sfx_import_undo(Context&, const CallArgs& a) {
  // Paths that no import of this run created are skipped, and one given twice counts once.
  return commands::reply::u64(library::sfx_import_undo(a.get<std::vector<std::string>>("paths")));
}

}  // namespace cmd

}  // namespace zv::library
