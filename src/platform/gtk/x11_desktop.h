#pragma once
// The other applications on an X11 desktop: which top-level window has the keyboard (the window
// manager's _NET_ACTIVE_WINDOW, else the X input focus) and its process (_NET_WM_PID), and giving
// the keyboard back to it (through the window manager when there is one). Main thread.

#include <cstdint>
#include <vector>

#include "platform/shell.h"

namespace zv::platform::gtk {

// `own`: the program's top-level X windows; a window among them, or of this process, is "none".
FrontApp x11_frontmost_app(const std::vector<std::uint64_t>& own);
bool x11_activate(const FrontApp& app);
// Whether the X input focus is on this top-level window or inside it. Unlike GTK's "is-active",
// this stays true while a key grab (a global shortcut being pressed) holds the keyboard.
bool x11_focus_within(std::uint64_t window_id);
// Whether an XEmbed system tray (a panel that takes GtkStatusIcons) runs on the default screen.
bool x11_system_tray_present();

}  // namespace zv::platform::gtk
