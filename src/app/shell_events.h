#pragma once
// What the tray and the windows report: clicks on the tray and its menu, close requests and
// files dragged over a window (passed to the pages as "zv-drop"). Events "from a window" reach
// every page that listens, whichever window it lives in.

#include "platform/shell.h"

namespace zv {

struct AppState;

void tray_event_handler(AppState& state, platform::Shell& shell, const platform::TrayEvent& event);
void window_event_handler(AppState& state, platform::Shell& shell, platform::Window& window,
                          platform::WindowEvent& event);

}  // namespace zv
