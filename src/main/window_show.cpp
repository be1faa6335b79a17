/*
 * Keeps the show flags as process-wide atomics, made on first use, and uses them up on a show.
 */
#include "main/window_show.h"

namespace zv {

std::atomic<bool>& skip_next_show() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& main_window_shown() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<std::uint8_t>& show_reason() {
  static std::atomic<std::uint8_t> reason{0};
  return reason;
}

void show_at_mouse(platform::ShellWindow& window, int /*mode*/) {
  main_window_shown().store(true);
  show_reason().store(0);
  // The exchange clears the flag as it reads it, so one show is swallowed.
  if (skip_next_show().exchange(false)) return;
  (void)window.show();
  (void)window.focus();
}

}  // namespace zv
