#pragma once
// The user's own font folder, where fontconfig (and so every program of the session, Resolve
// included) finds fonts without administrator rights: "fonts" in the XDG data folder
// (~/.local/share/fonts). Fonts are copied in under their own names and never over a file that is
// already there; after a copy the folder's fontconfig cache is refreshed.
//
// Threads: any; nothing here keeps state.

#include <filesystem>
#include <optional>

namespace zv::platform {

// $XDG_DATA_HOME/fonts (~/.local/share/fonts); none without a home folder. Not created here.
std::optional<std::filesystem::path> user_fonts_dir();

enum class FontInstall {
  copied,     // the folder had no file of that name; it has the copy now
  present,    // a file of that name and the same size is there already
  different,  // a file of that name but of another size is there: the user's own, left alone
  failed,     // the source is no regular file, or the copy could not be made
};

// Copies `source` into `fonts_dir` under its file name (through a temporary name and a rename, so
// no half-written font is ever seen), unless a file of that name is there already.
FontInstall install_user_font(const std::filesystem::path& source, const std::filesystem::path& fonts_dir);

// Runs `fc-cache` on `fonts_dir` and waits for it (at most 60 s); a failure is logged only.
void refresh_font_cache(const std::filesystem::path& fonts_dir);

}  // namespace zv::platform
