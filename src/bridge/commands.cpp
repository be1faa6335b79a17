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

namespace cmd {

Result<json::Value> davinci_bridge_alive(const BridgeEnv& env, Context&, const CallArgs&) {
  return reply::boolean(bridge::davinci_bridge_alive(env.clock, env.processes));
}

Result<json::Value> davinci_cmd(const BridgeEnv& env, Context&, const CallArgs& a) {
  const json::Value* args = a.find<json::Value>("args");
  TaskOptions options;
  options.processes = env.processes;
  return run_bridge_task(a.text("op"), args ? *args : json::Value(nullptr), options);
}

Result<json::Value> uninstall_effects_from_resolve(Context&, const CallArgs&) {
  std::lock_guard hold(uninstall_lock());
  uninstall_effect_templates();
  return reply::nothing();
}

Result<json::Value> set_resolve_templates_path(Context&, const CallArgs& a) {
  const std::string& path = a.text("path");
  update_config([&](Config& c) {
    if (path.empty()) {
      c.resolve_templates_path.reset();
    } else {
      c.resolve_templates_path = path;
    }
  });
  return reply::nothing();
}

Result<json::Value> get_resolve_templates_path_config(Context&, const CallArgs&) {
  const Config c = load_config();
  if (c.resolve_templates_path) return reply::text(*c.resolve_templates_path);
  return reply::text(shown_templates_path());
}

// Resolve's support folder stands for the Windows-form folder under APPDATA.
Result<json::Value> is_davinci_present(Context&, const CallArgs&) {
  const auto support = resolve_support_dir();
  std::error_code ec;
  return reply::boolean(support && fs::exists(*support, ec));
}

Result<json::Value> wi_autoconnect_state(Context&, const CallArgs&) {
  const Config c = load_config();
  const auto flag = c.ui_flags.find("wi_autoconnect_off");
  const bool off = flag != c.ui_flags.end() && flag->second;
  return rec::to_value(AutoconnectStateReply{false, !off});
}

Result<json::Value> resolve_bridge(const BridgeEnv& env, Context&, const CallArgs& a) {
  return relay_to_resolve_bridge(env.relay, a.text("path"), a.find<json::Value>("body"));
}

}  // namespace cmd

void register_bridge_commands(commands::Dispatcher& d, const BridgeEnv& env) {
  d.bind("davinci_bridge_alive", env, cmd::davinci_bridge_alive);
  d.bind("davinci_cmd", env, cmd::davinci_cmd);
  d.bind("uninstall_effects_from_resolve", cmd::uninstall_effects_from_resolve);
  d.bind("set_resolve_templates_path", cmd::set_resolve_templates_path);
  d.bind("get_resolve_templates_path_config", cmd::get_resolve_templates_path_config);
  d.bind("is_davinci_present", cmd::is_davinci_present);
  d.bind("wi_autoconnect_state", cmd::wi_autoconnect_state);
  d.bind("resolve_bridge", env, cmd::resolve_bridge);
}

}  // namespace zv::bridge
