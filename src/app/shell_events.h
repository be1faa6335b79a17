#pragma once
// What the tray and the windows report: clicks on the tray and its menu, close requests and
// files dragged over a window (passed to the pages as "zv-drop"). Events "from a window" reach
// every page that listens, whichever window it lives in.

#include <string_view>

#include "platform/shell.h"

namespace zv {

struct AppState;

// What closing a window does: the subtitle editor ("subs_editor…") really closes; every other
// window hides and keeps its page, except the main window when no tray host shows the icon:
// there the close quits, since the tray's "Выйти" is out of reach.
enum class CloseAction { close, hide, quit };
CloseAction close_action(std::string_view label, bool tray_host);

void tray_event_handler(AppState& state, platform::Shell& shell, const platform::TrayEvent& event);
void window_event_handler(AppState& state, platform::Shell& shell, platform::Window& window,
                          platform::WindowEvent& event);

}  // namespace zv
