/*
 * Reads the idle time from the X screen-saver extension over a connection of its own, set up on
 * the first call and reused by later ones.
 */
#include "platform/idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <mutex>

namespace zv::platform {

std::optional<double> seconds_since_last_input() {
  // One connection for the process, opened on first use; Xlib calls on it are serialised here.
  static std::mutex mutex;
  static Display* display = nullptr;
  // Set before the attempt, so a missing display or extension is remembered and later calls return
  // none without connecting again.
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (!tried) {
    tried = true;
    const char* name = std::getenv("DISPLAY");
    if (name && *name) display = XOpenDisplay(name);
    if (display) {
      int event_base = 0, error_base = 0;
      if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        display = nullptr;
      }
    }
  }
  if (!display) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<double> seconds;
  if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
    // The extension counts in milliseconds: 1500 becomes 1.5.
    seconds = static_cast<double>(info->idle) / 1000.0;
  }
  XFree(info);
  return seconds;
}

}  // namespace zv::platform
