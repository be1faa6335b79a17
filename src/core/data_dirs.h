#pragma once
// The program's folders. None of these functions creates a folder; callers create what they write
// into. Each call reads the environment afresh (see platform/folders.h).

#include <filesystem>
#include <optional>

namespace zv {

// The app data folder: config.json, app.log, .running, instance.lock and a few stores.
// <XDG data home>/com.brantel.zelvostudio; none when the home folder is not found.
std::optional<std::filesystem::path> app_data_dir();

// The studio data folder: engines, caches, module data and most feature stores.
// <XDG data home>/Zelvo/Studio; none when the home folder is not found.
std::optional<std::filesystem::path> studio_data_dir();

// "Zelvo Studio" in the user's Music folder, else in the temporary folder; always a path.
std::filesystem::path music_app_dir();

// "Zelvo Studio" in the user's Pictures folder, else Documents, else the temporary folder.
std::filesystem::path pictures_app_dir();

}  // namespace zv
