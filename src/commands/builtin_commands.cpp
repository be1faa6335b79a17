#include "commands/builtin_commands.h"

#include <cmath>
#include <limits>

#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "platform/idle.h"

namespace zv::commands {

std::atomic<bool>& audio_find_stop_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<std::uint64_t>& login_generation() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

std::atomic<bool>& launched_by_autostart_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& render_watch_on() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& status_watch_on() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::uint64_t idle_seconds_reply(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // 2^64 is exactly representable; anything at or past it saturates.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

void register_builtin_commands(Dispatcher& d) {
  const auto fixed = [](json::Value v) {
    return [v = std::move(v)](Context&, const CallArgs&) -> Result<json::Value> { return v; };
  };
  d.bind_sync("audio_find_stop", [](Context&, const CallArgs&) -> Result<json::Value> {
    audio_find_stop_flag().store(true);
    return reply::nothing();
  });
  d.bind_sync("browser_login_cancel", [](Context&, const CallArgs&) -> Result<json::Value> {
    login_generation().fetch_add(1);
    return reply::nothing();
  });
  d.bind_sync("dev_build", fixed(false));
  d.bind_sync("dev_eval_result", fixed(nullptr));  // `value` is decoded by the table and dropped
  d.bind_sync("get_dock_mode", fixed(false));
  d.bind_sync("get_font_styles", fixed(json::Value::array()));
  d.bind_sync("get_system_fonts", fixed(json::Value::array()));
  d.bind_sync("install_effects_to_resolve", fixed(std::uint64_t{0}));
  d.bind_sync("launched_by_autostart", [](Context&, const CallArgs&) -> Result<json::Value> {
    return reply::boolean(launched_by_autostart_flag().load());
  });
  d.bind_sync("sys_idle_secs", [](Context&, const CallArgs&) -> Result<json::Value> {
    return reply::u64(idle_seconds_reply(platform::seconds_since_last_input().value_or(0)));
  });
  d.bind_sync("upd_test_idle", fixed(nullptr));
}

}  // namespace zv::commands
