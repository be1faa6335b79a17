#pragma once
// The program's accelerator notation ("Ctrl+Shift+F5", "Alt+Q", "Cmd+Up") in the GTK notation that
// keybinder reads ("<Control><Shift>F5", "<Alt>q", "<Super>Up").

#include <string>

#include "records/result.h"

namespace zv::platform::gtk {

// The GTK accelerator, or the error text when the notation cannot be read.
Result<std::string> gtk_accelerator(const std::string& accelerator);

}  // namespace zv::platform::gtk
