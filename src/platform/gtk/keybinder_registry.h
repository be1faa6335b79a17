#pragma once
// Global shortcuts on X11 through keybinder (key grabs on the root window). Accelerator texts of
// the pages ("Alt+Q") are turned into GTK accelerators by the caller's parser. Main thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/shell.h"

namespace zv::platform::gtk {

// `to_gtk` turns the program's accelerator text into keybinder's ("<Alt>q") or an error text.
using AcceleratorParser = std::function<Result<std::string>(const std::string&)>;

std::unique_ptr<HotkeyRegistry> make_keybinder_registry(AcceleratorParser to_gtk);

}  // namespace zv::platform::gtk
