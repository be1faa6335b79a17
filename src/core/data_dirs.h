#pragma once
// The program's folders. Apart from prepare_data_folders, none of these functions creates a
// folder; callers create what they write into (the data folders owner-only, files.h's
// create_private_folders). Each call reads the environment afresh (see platform/folders.h).

#include <filesystem>
#include <optional>

namespace zv {

// The app data folder: config.json, app.log, .running, instance.lock and a few stores.
// <XDG data home>/com.brantel.zelvostudio; none when the home folder is not found.
std::optional<std::filesystem::path> app_data_dir();

// The studio data folder: engines, caches, module data and most feature stores.
// <XDG data home>/Zelvo/Studio; none when the home folder is not found.
std::optional<std::filesystem::path> studio_data_dir();

// Creates the app data and studio data folders when missing and narrows them to the owner
// (0700) whatever the umask, also when an earlier version left them open to others: the log,
// the settings with the account token, the usage history and the covers are nobody else's.
// Failures are left to the writes that follow. Start-up runs it before anything is written.
void prepare_data_folders();

// "Zelvo Studio" in the user's Music folder, else in the temporary folder; always a path.
std::filesystem::path music_app_dir();

// "Zelvo Studio" in the user's Pictures folder, else Documents, else the temporary folder.
std::filesystem::path pictures_app_dir();

}  // namespace zv
