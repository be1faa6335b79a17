#pragma once
// The sound library's store and settings commands: usage statistics, metadata and covers, the
// library folders and switches.

namespace zv::commands {
class Dispatcher;
}

namespace zv::library {

void register_library_store_commands(commands::Dispatcher& d);

}  // namespace zv::library
