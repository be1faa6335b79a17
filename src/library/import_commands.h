#pragma once
// The commands of a drop on the sound library: the drop scan, the import and its undo.

namespace zv::commands {
class Dispatcher;
}

namespace zv::library {
void register_library_import_commands(commands::Dispatcher& d);
}  // namespace zv::library
