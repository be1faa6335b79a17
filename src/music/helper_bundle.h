#pragma once
// Our own helper bundle: the `vidazodi` launcher that runs our tools by their word, with each
// tool's scripts under _internal/ (the music fit engine, _internal/music/zvmusic.py, and the link
// downloader's mux helper, _internal/footage/linkmux.py). The
// files are linked into the program and written at start into helper/vidazodi/ of the studio data
// folder, each only when its bytes changed. A folder that holds a program without our marker file
// (.zelvo-bundle) belongs to someone else (a module installed there) and is left alone.
//
// Threads: any; blocking file work, so a thread of its own at start.

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::music {

// Path inside the bundle folder, and its bytes.
std::vector<std::pair<std::string_view, std::string_view>> helper_bundle_files();

enum class BundleInstall { written, foreign, failed };

// Writes the bundle into `folder` (helper/vidazodi of the studio data folder).
BundleInstall install_helper_bundle(const std::filesystem::path& folder);

// install_helper_bundle into the studio data folder's helper/vidazodi; logs a refusal.
void install_helper_bundle_at_start();

}  // namespace zv::music
