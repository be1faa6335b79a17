#pragma once
// Showing and raising the windows, handing the keyboard back after the quick panel, and the main
// window's level beside Resolve, with the cells that decide when a show happens and what it
// records. The arithmetic is in main/window_placement.h.
//
// Threads: main thread (the window calls post to it by themselves).

#include <atomic>
#include <cstdint>

#include "platform/shell.h"

namespace zv {

std::atomic<bool>& skip_next_show();        // set by an "--autostart" start; the next show is swallowed
std::atomic<bool>& main_window_shown();     // set by every show request
std::atomic<std::uint8_t>& show_reason();   // 1 hotkey, 2 tray; consumed by the show
std::atomic<bool>& first_show_done();       // the first show that was not swallowed has happened
std::atomic<bool>& first_size_done();       // the saved size has been applied (first placement)
// The application in front when the quick panel was summoned (pid 0: none).
std::atomic<std::int32_t>& saved_app_pid();
std::atomic<std::uint64_t>& saved_app_window();

// Bit 0 of `mode` asks for centring; the tray, the hotkey and the reopen sequence pass 2.
void show_at_mouse(platform::ShellWindow& window, int mode);
// In front with the keyboard; the main window floats above the others until it loses it.
void raise_window(platform::ShellWindow& window);
// Remembers the application in front (none when it is this program).
void remember_frontmost_app(platform::Shell& shell);
// After the quick panel hid: the keyboard back to the remembered application, or away from the
// program when no window of it stays visible.
void yield_focus_to_app(platform::Shell& shell, bool main_visible);
// A window gained or lost the keyboard: the main window drops to the normal level, and when the
// whole program lost it, the main window goes behind the others (not during or right after a
// drag of files out of it). `now_ms`: milliseconds since 1970.
void window_focus_changed(platform::Shell& shell, platform::ShellWindow& window, bool focused, std::uint64_t now_ms);

}  // namespace zv
