#pragma once
// The commands of the windows, the quick panel, the docked strip, the global shortcuts and the
// drag handshake.

#include <functional>

namespace zv {
// The sound library's pass that gives downloaded files readable-named copies; the first
// `set_tray_lang` starts it once on a background thread.
void set_named_copies_check(std::function<void()> check);
}  // namespace zv

namespace zv::commands {
class Dispatcher;
void register_window_commands(Dispatcher& d);
}  // namespace zv::commands
