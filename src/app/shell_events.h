#pragma once
// What the tray and the windows report: clicks on the tray and its menu, close requests and
// files dragged over a window (passed to the pages as "zv-drop"). Events "from a window" reach
// every page that listens, whichever window it lives in.

#include <atomic>

#include "platform/shell.h"

namespace zv {

std::atomic<bool>& drop_hover_active();
std::atomic<bool>& drag_out_active();  // the program's own drag of files out of a window

void tray_event_handler(platform::Shell& shell, const platform::TrayEvent& event);
void window_event_handler(platform::Shell& shell, platform::Window& window, platform::WindowEvent& event);

}  // namespace zv
