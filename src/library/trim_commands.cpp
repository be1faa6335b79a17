#include "library/trim_commands.h"

#include "commands/dispatcher.h"
#include "commands/reply.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

void register_trim_commands(commands::Dispatcher& d, TrimJobEnv env) {
  // A failed task answers its own error text, without a frame.
  d.bind_blocking("sfx_trim_file", [env](Context&, const CallArgs& a) -> Result<json::Value> {
    auto entry = sfx_trim_file(a.text("path"), env);
    if (!entry) return error(entry.error());
    return trim_answer_json(*entry);
  }, "{}");

  d.bind_blocking("sfx_trim_folder", [env](Context&, const CallArgs& a) -> Result<json::Value> {
    auto counts = sfx_trim_job(a.text("folder"), env);
    if (!counts) return error(counts.error());
    return rec::to_value(*counts);
  }, "{}");

  d.bind_sync("sfx_trim_revert", [](Context&, const CallArgs& a) -> Result<json::Value> {
    if (auto st = sfx_trim_revert(a.text("folder")); !st) return error(st.error());
    return reply::nothing();
  });

  d.bind_sync("sfx_trim_revert_file", [](Context&, const CallArgs& a) -> Result<json::Value> {
    if (auto st = sfx_trim_revert_file(a.text("path")); !st) return error(st.error());
    return reply::nothing();
  });

  d.bind_sync("sfx_trim_status", [env](Context&, const CallArgs&) -> Result<json::Value> {
    const TrimStatus s = sfx_trim_status(env);
    return reply::trim_status(s.folders, s.off, s.dir, s.bytes);
  });
}

}  // namespace zv::library
