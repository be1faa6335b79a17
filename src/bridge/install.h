#pragma once
// Brings Resolve's folders up to date at every start of the program: the bridge script into the
// bridge folder, autostart.lua into the user-data folder and Zelvo.fu into Fusion's Config folder
// (so Resolve starts the bridge by itself at its next launch), and clears what earlier versions
// left there: the old bridge folder, the effect compositions and the program's template folders.
// Files go through write_if_changed, so an unchanged file is not touched. Reports only log lines.

#include <filesystem>
#include <optional>

namespace zv::bridge {

// <Fusion>/Scripts/Utility/KRALE_Bridge, the bridge folder of earlier versions; none without a
// bridge folder.
std::optional<std::filesystem::path> old_bridge_dir();

// Removes a folder with everything in it, or a regular file (the kind taken with links followed);
// a path that does not exist does nothing. A removal adds 1 to `removed`; a failure is logged.
void remove_and_count(int& removed, const std::filesystem::path& path);

// The whole installer pass; the setup hook runs it once per start on a thread of its own.
void install_resolve_integration();

}  // namespace zv::bridge
