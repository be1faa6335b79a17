#pragma once
// The window shell on GTK 3 and WebKitGTK 4.1 (see platform/shell.h for what it does).
//
// One web context serves both windows: the zv:// and zv-file:// schemes (schemes.h), the pages'
// local storage in ShellConfig::web_data_dir, and WebDriver automation when
// ShellConfig::automation is set. Each window's page reaches the shell through the "zv" script
// message handler (page_requests.h lists the message forms); events reach the pages through
// window.__zvEmit(event, payload), which ui/lib/zv-shell.js defines.

#include <memory>

#include "platform/shell.h"

namespace zv::platform {

std::unique_ptr<Shell> make_gtk_shell();

}  // namespace zv::platform
