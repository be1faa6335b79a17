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

void register_library_import_commands(commands::Dispatcher& d) {
  d.bind_blocking("sfx_drop_scan", [](Context&, const CallArgs& a) -> Result<json::Value> {
    return sfx_drop_scan(a.get<std::vector<std::string>>("paths"), a.opt<std::string>("section"), load_config(),
                         [](const std::filesystem::path& p) { return audio::probe_audio(p); });
  });
  d.bind_blocking("sfx_import_files", [](Context&, const CallArgs& a) -> Result<json::Value> {
    auto reply = sfx_import_worker(a.get<std::vector<std::string>>("files"), a.opt<std::string>("section"),
                                   a.opt<std::string>("dest"), emit_import_progress);
    if (!reply) return std::move(reply).take_error();
    return rec::to_value(*reply);
  });
  d.bind_sync("sfx_import_undo", [](Context&, const CallArgs& a) -> Result<json::Value> {
    return commands::reply::u64(sfx_import_undo(a.get<std::vector<std::string>>("paths")));
  });
}

}  // namespace zv::library
