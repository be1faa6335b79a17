#pragma once
// The end of a run (the tray's quit, Ctrl+Q, SIGTERM and SIGINT, closing the main window where
// no tray shows the icon) and bringing the main window back when the user returns.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "core/launcher.h"
#include "platform/shell.h"

namespace zv {

struct AppState;

// When the last reopen check started; part of the program's AppState. The clock of the 800 ms
// rule and what starts a check are the steady clock and a detached thread unless set (tests move
// time themselves and run the check where they can see it end); set before the first request.
struct ReopenState {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  Clock now;
  Launcher launch;
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last_reopen_at;
};

// Whether the quit has begun; part of the program's AppState. What starts the quit thread is a
// detached thread unless set (tests keep the work instead of ending their process).
struct QuitState {
  std::atomic<bool> started{false};
  Launcher launch;
};

// Every way to quit ends here: hides every window, removes the tray icon and starts the quit
// thread. Only the first call does anything (the signals and keys may come again meanwhile).
// Main thread.
void quit_program(AppState& state, platform::Shell& shell);

// Last usage flush, removes .running and the program's Resolve templates, ends the process
// with status 0. `exit_fn` is replaceable for tests.
[[noreturn]] void quit_thread(platform::Shell& shell);
void quit_sequence(platform::Shell& shell, const std::function<void(int)>& exit_fn);

// Called on the main thread by the show requests of a second start (and activation); starts at
// most one reopen check per 800 ms, and none before the page first asked to be shown.
void request_reopen(AppState& state, platform::Shell& shell);
// The check itself: shows the main window when no window is visible.
void reopen_thread(AppState& state, platform::Shell& shell);

}  // namespace zv
