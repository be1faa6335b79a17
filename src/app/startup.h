#pragma once
// Process start: the "--autostart" flag, one instance per user, the window and tray
// definitions, and handing the window shell its handlers.

#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace zv {

bool has_autostart_flag(const std::vector<std::string>& args);  // an argument exactly "--autostart"
bool has_automation_flag(const std::vector<std::string>& args);  // started by the WebDriver test driver

std::vector<platform::WindowConfig> window_configs();
std::vector<platform::TrayMenuItem> tray_menu();
platform::ShellConfig shell_config(bool automation);

// The whole start; returns the exit status (or never returns while the program runs).
int run_program(const std::vector<std::string>& args, std::shared_ptr<platform::Shell> shell);

}  // namespace zv
