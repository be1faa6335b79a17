#include "bridge/commands.h"

#include <mutex>

#include "bridge/resolve_folders.h"
#include "bridge/task_runner.h"
#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "core/settings_store.h"
#include "records/system_replies.h"

namespace zv::bridge {

namespace fs = std::filesystem;
using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

namespace {

// Only the uninstall command takes it, so two requests never remove at the same time; the quit
// sequence removes without it.
std::mutex& uninstall_lock() {
  static std::mutex lock;
  return lock;
}

// The Templates folder shown as the default. Elsewhere it is the Windows-form
// "%APPDATA%\Blackmagic Design\DaVinci Resolve\Support\Fusion\Templates"; here it is Resolve for
// Linux's <support folder>/Fusion/Templates, and empty without a support folder.
std::string shown_templates_path() {
  const auto support = resolve_support_dir();
  if (!support) return "";
  return (*support / "Fusion" / "Templates").string();
}

}  // namespace

void register_bridge_commands(commands::Dispatcher& d, BridgeEnv env) {
  d.bind_sync("davinci_bridge_alive", [env](Context&, const CallArgs&) -> Result<json::Value> {
    return reply::boolean(davinci_bridge_alive(env.clock, env.processes));
  });

  // A job that does not complete answers "resolve|" and its failure text.
  d.bind_blocking("davinci_cmd", [env](Context&, const CallArgs& a) -> Result<json::Value> {
    const json::Value* args = a.find<json::Value>("args");
    TaskOptions options;
    options.processes = env.processes;
    return run_bridge_task(a.text("op"), args ? *args : json::Value(nullptr), options);
  }, "resolve|{}");

  d.bind_blocking("uninstall_effects_from_resolve", [](Context&, const CallArgs&) -> Result<json::Value> {
    std::lock_guard hold(uninstall_lock());
    uninstall_effect_templates();
    return reply::nothing();
  }, "{}");  // a failed task answers its own error text, without a frame

  d.bind_sync("set_resolve_templates_path", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const std::string& path = a.text("path");
    update_config([&](Config& c) {
      if (path.empty()) {
        c.resolve_templates_path.reset();
      } else {
        c.resolve_templates_path = path;
      }
    });
    return reply::nothing();
  });

  d.bind_sync("get_resolve_templates_path_config", [](Context&, const CallArgs&) -> Result<json::Value> {
    const Config c = load_config();
    if (c.resolve_templates_path) return reply::text(*c.resolve_templates_path);
    return reply::text(shown_templates_path());
  });

  // Resolve's support folder stands for the Windows-form folder under APPDATA.
  d.bind_sync("is_davinci_present", [](Context&, const CallArgs&) -> Result<json::Value> {
    const auto support = resolve_support_dir();
    std::error_code ec;
    return reply::boolean(support && fs::exists(*support, ec));
  });

  d.bind_sync("wi_autoconnect_state", [](Context&, const CallArgs&) -> Result<json::Value> {
    const Config c = load_config();
    const auto flag = c.ui_flags.find("wi_autoconnect_off");
    const bool off = flag != c.ui_flags.end() && flag->second;
    return rec::to_value(AutoconnectStateReply{false, !off});
  });
}

void register_bridge_commands(commands::Dispatcher& d) { register_bridge_commands(d, BridgeEnv{}); }

}  // namespace zv::bridge
