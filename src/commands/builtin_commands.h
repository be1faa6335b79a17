#pragma once
// Commands the dispatcher answers itself, and the flags some of them set for the subsystems that
// read them.

#include <atomic>
#include <cstdint>

namespace zv::commands {

class Dispatcher;

// Part of the program's AppState; any thread.
struct BuiltinState {
  std::atomic<bool> audio_find_stop{false};        // set by audio_find_stop, cleared by a new search
  std::atomic<std::uint64_t> login_generation{0};  // bumped by browser_login_cancel and each sign-in
  std::atomic<bool> launched_by_autostart{false};  // set once at start-up, before the first call
};

// The idle time as the reply gives it: truncated towards zero, 0 for anything not positive and
// finite, saturated at the largest unsigned value.
std::uint64_t idle_seconds_reply(double seconds);

void register_builtin_commands(Dispatcher& d, BuiltinState& state);

}  // namespace zv::commands
