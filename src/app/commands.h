#pragma once
// The shell's command bindings: settings, links.

namespace zv::commands {
class Dispatcher;
void register_shell_commands(Dispatcher& d);
}  // namespace zv::commands
