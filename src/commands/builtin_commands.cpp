/*
 * Answers the commands that need no other subsystem. The bodies either read or change the shared
 * BuiltinState, ask the platform, or give back a constant made by fixed();
 * register_builtin_commands ties each one to its name in the command table.
 */
#include "commands/builtin_commands.h"

#include <cmath>
#include <limits>

#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "platform/idle.h"

namespace zv::commands {

std::uint64_t idle_seconds_reply(double seconds) {
  // Has to come before the cast, because converting NaN or a value such as -5 to an unsigned
  // integer is undefined. 61.9 passes and gives 61.
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // 2^64 is exactly representable; anything at or past it saturates.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

namespace {

Result<json::Value> audio_find_stop(BuiltinState& state, Context&, const CallArgs&) {
  state.audio_find_stop.store(true);
  return reply::nothing();
}

Result<json::Value> browser_login_cancel(BuiltinState& state, Context&, const CallArgs&) {
  // A count needs no reset, unlike the flag above: whoever remembered the earlier number can see
  // that it changed.
  state.login_generation.fetch_add(1);
  return reply::nothing();
}

Result<json::Value> launched_by_autostart(BuiltinState& state, Context&, const CallArgs&) {
  return reply::boolean(state.launched_by_autostart.load());
}

Result<json::Value> sys_idle_secs(Context&, const CallArgs&) {
  // When the platform gives no reading, the reply is 0, as if input had just happened.
  return reply::u64(idle_seconds_reply(platform::seconds_since_last_input().value_or(0)));
}

// The answer of a command that has nothing to do on this side.
ValueBody fixed(json::Value v) {
  return [v = std::move(v)](Context&, const CallArgs&) -> Result<json::Value> { return v; };
}

}  // namespace

void register_builtin_commands(Dispatcher& d, BuiltinState& state) {
  d.bind("audio_find_stop", state, audio_find_stop);
  d.bind("browser_login_cancel", state, browser_login_cancel);
  d.bind("dev_build", fixed(false));
  d.bind("dev_eval_result", fixed(nullptr));  // `value` is decoded by the table and dropped
  d.bind("get_dock_mode", fixed(false));
  d.bind("get_font_styles", fixed(json::Value::array()));
  d.bind("get_system_fonts", fixed(json::Value::array()));
  d.bind("install_effects_to_resolve", fixed(std::uint64_t{0}));
  d.bind("launched_by_autostart", state, launched_by_autostart);
  d.bind("sys_idle_secs", sys_idle_secs);
  d.bind("upd_test_idle", fixed(nullptr));
}

}  // namespace zv::commands
