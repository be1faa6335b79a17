#pragma once
// Showing and raising the windows, handing the keyboard back after the quick panel, and the main
// window's level beside Resolve, with the state that decides when a show happens and what it
// records. The arithmetic is in app/window_placement.h.
//
// Threads: main thread (the window calls post to it by themselves); the state's cells may be read
// from any thread.

#include <atomic>
#include <cstdint>

#include "app/window_placement.h"
#include "platform/shell.h"

namespace zv {

struct DragState;

// One run's show state, owned by the program's AppState.
struct ShowState {
  std::atomic<bool> skip_next_show{false};     // set by an "--autostart" start; the next show is swallowed
  std::atomic<bool> main_window_shown{false};  // set by every show request
  std::atomic<placement::ShowReason> reason{placement::ShowReason::none};  // consumed by the show
  std::atomic<bool> first_show_done{false};    // the first show that was not swallowed has happened
  std::atomic<bool> first_size_done{false};    // the saved size has been applied (first placement)
  // The application in front when the quick panel was summoned (pid 0: none).
  std::atomic<std::int32_t> saved_app_pid{0};
  std::atomic<std::uint64_t> saved_app_window{0};
};

// Where a show puts the window: beside the cursor, or centred on the cursor's monitor (the page's
// `center`, or the centring setting).
enum class ShowAt : std::uint8_t { cursor, centre };

void show_at_mouse(ShowState& state, platform::ShellWindow& window, ShowAt at);
// In front with the keyboard; the main window floats above the others until it loses it.
void raise_window(platform::ShellWindow& window);
// Remembers the application in front (none when it is this program).
void remember_frontmost_app(ShowState& state, platform::Shell& shell);
// After the quick panel hid: the keyboard back to the remembered application, or away from the
// program when no window of it stays visible.
void yield_focus_to_app(ShowState& state, platform::Shell& shell, bool main_visible);
// A window gained or lost the keyboard: the main window drops to the normal level, and when the
// whole program lost it, the main window goes behind the others (not during or right after a
// drag of files out of it). `now_ms`: milliseconds since 1970.
void window_focus_changed(const DragState& drag, platform::Shell& shell, platform::ShellWindow& window, bool focused,
                          std::uint64_t now_ms);

}  // namespace zv
