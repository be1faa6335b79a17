#pragma once
// The cloud library's commands: downloads into the library and for listening, the music queries,
// and the once-per-process readable-copy check that the first tray language starts.

namespace zv::commands {
class Dispatcher;
}

namespace zv::library {
void register_library_cloud_commands(commands::Dispatcher& d);
}  // namespace zv::library
