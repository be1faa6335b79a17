#pragma once
// Showing the main window, and the cells that decide when a show happens. The placement at the
// cursor, the first-show sizes and the window levels come with the window-placement routines;
// here a show raises the window where it is.

#include <atomic>
#include <cstdint>

#include "platform/shell.h"

namespace zv {

std::atomic<bool>& skip_next_show();        // set by an "--autostart" start; the next show is swallowed
std::atomic<bool>& main_window_shown();     // set by every show request
std::atomic<std::uint8_t>& show_reason();   // 1 hotkey, 2 tray; consumed by the show

// mode 2: no centring (the tray, the reopen sequence).
void show_at_mouse(platform::ShellWindow& window, int mode);

}  // namespace zv
