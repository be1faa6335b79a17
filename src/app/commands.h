#pragma once
// The application's commands: settings, links and error reports, the desktop, the windows, the
// quick panel, the shortcuts and the drag out of a window. Their bodies are in settings_commands,
// system_commands and window_commands, named like the commands.

namespace zv {
struct AppState;
}

namespace zv::commands {
class Dispatcher;
}

namespace zv {
void register_app_commands(commands::Dispatcher& d, AppState& state);
}  // namespace zv
