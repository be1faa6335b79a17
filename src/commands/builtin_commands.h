#pragma once
// Commands the dispatcher answers itself, and the process-wide flags some of them set.

#include <atomic>
#include <cstdint>

namespace zv::commands {

class Dispatcher;

std::atomic<bool>& audio_find_stop_flag();         // set by audio_find_stop, cleared by a new search
std::atomic<std::uint64_t>& login_generation();    // bumped by browser_login_cancel and each sign-in
std::atomic<bool>& launched_by_autostart_flag();   // set once at start-up
std::atomic<bool>& render_watch_on();
std::atomic<bool>& status_watch_on();

// The idle time as the reply gives it: truncated towards zero, 0 for anything not positive and
// finite, saturated at the largest unsigned value.
std::uint64_t idle_seconds_reply(double seconds);

void register_builtin_commands(Dispatcher& d);

}  // namespace zv::commands
