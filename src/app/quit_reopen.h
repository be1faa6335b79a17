#pragma once
// The end of a run (the tray's quit) and bringing the main window back when the user returns.

#include <chrono>
#include <functional>

#include "platform/shell.h"

namespace zv {

// Last usage flush, removes .running and the program's Resolve templates, ends the process
// with status 0. `exit_fn` is replaceable for tests.
[[noreturn]] void quit_thread(platform::Shell& shell);
void quit_sequence(platform::Shell& shell, const std::function<void(int)>& exit_fn);

// Called on the main thread by the show requests of a second start (and activation); starts at
// most one reopen check per 800 ms, and none before the page first asked to be shown.
void request_reopen(platform::Shell& shell);
// The check itself: shows the main window when no window is visible.
void reopen_thread(platform::Shell& shell);

namespace testing {
void reset_reopen_clock();
// The clock of the 800 ms rule and what starts a check (by default the steady clock and a
// detached thread), for tests that move time themselves and run the check where they can see
// it end. An empty function puts the default back.
using ReopenClock = std::function<std::chrono::steady_clock::time_point()>;
using ReopenLauncher = std::function<void(std::function<void()>)>;
void set_reopen_clock(ReopenClock now);
void set_reopen_launcher(ReopenLauncher launcher);
}  // namespace testing

}  // namespace zv
