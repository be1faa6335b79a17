#pragma once
// The one place that binds every subsystem's commands, in start-up order.

namespace zv::commands {
class Dispatcher;
void register_all_commands(Dispatcher& d);
}  // namespace zv::commands
