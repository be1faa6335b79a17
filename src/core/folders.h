#pragma once
// The user's folders on Linux: the home folder, the XDG base folders and the XDG user folders.
// Every call reads the environment and the files afresh; nothing is cached, so a change of HOME or
// XDG_* between calls (tests do this) is seen at once. Callable from any thread, but the caller must
// not change the environment concurrently.

#include <filesystem>
#include <optional>

namespace zv {

// $HOME when set and not empty, else the home folder of the user's passwd entry when not empty.
std::optional<std::filesystem::path> home_dir();

// $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share; none when neither is known.
std::optional<std::filesystem::path> xdg_data_home();

// $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config; none when neither is known.
std::optional<std::filesystem::path> xdg_config_home();

enum class UserDir { music, pictures, documents, downloads, desktop, videos };

// The user folder as <config>/user-dirs.dirs names it ("$HOME/..." or an absolute path), else the
// usual folder under home (Music, Pictures, Documents, Downloads, Desktop, Videos); none without home.
std::optional<std::filesystem::path> user_dir(UserDir which);

// $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

}  // namespace zv
