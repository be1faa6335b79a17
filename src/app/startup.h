#pragma once
// Process start: the "--autostart" flag, one instance per user, the window and tray
// definitions, and handing the window shell its handlers.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_language.h"
#include "platform/shell.h"
#include "records/result.h"

namespace zv::commands {
class Dispatcher;
}

namespace zv {

bool has_autostart_flag(const std::vector<std::string>& args);  // an argument exactly "--autostart"
bool has_automation_flag(const std::vector<std::string>& args);  // started by the WebDriver test driver

std::vector<platform::WindowConfig> window_configs();
std::vector<platform::TrayMenuItem> tray_menu();
// `media_origin`: the sound files' server ("http://127.0.0.1:<port>"), which the pages may fetch
// from; empty: none.
platform::ShellConfig shell_config(bool automation, std::string_view media_origin = {});

// Runs the subsystems' registrations on `d`; a binding that does not fit the command table (an
// unknown name, a second binding, a body of the wrong form) is the error, naming the command.
Status bind_commands(commands::Dispatcher& d, const std::function<void(commands::Dispatcher&)>& registrations);

// What a start that cannot reach the desktop prints, in the pages' language: a graphical session
// is needed, and which of DISPLAY and WAYLAND_DISPLAY name a display that did not open (null or
// empty: not set).
std::string no_display_message(UiLanguage language, const char* display, const char* wayland_display);

// The whole start; returns the exit status (or never returns while the program runs).
int run_program(const std::vector<std::string>& args, std::shared_ptr<platform::Shell> shell);

}  // namespace zv
