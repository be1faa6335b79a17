#pragma once
// The desktop's own facilities: the trash, the file manager, the default handler and the
// clipboard. Trash and file-manager calls go through GIO and D-Bus, never through script text;
// paths reach other programs as single arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher.h"
#include "records/result.h"

namespace zv::platform {

// Moves a file or folder (a symbolic link itself, not its target) to the user's trash, the
// freedesktop way (GIO). Fails with GIO's message. Any thread; blocks for the move.
Status move_to_trash(const std::filesystem::path& path);

// Shows `path` selected in the file manager (org.freedesktop.FileManager1.ShowItems on the
// session bus); when no file manager answers, opens the folder that holds it with the default
// handler. Returns at once: the bus call runs on a thread of its own. Fails only when the path
// cannot be made into a file URI or that thread cannot start. Any thread.
// `launcher` starts the bus call and its fallback (empty: a detached thread).
Status reveal_in_file_manager(const std::filesystem::path& path, const Launcher& launcher = {});

// Opens a file or folder with the desktop's default handler (xdg-open), fire and forget. A
// relative path is made absolute first, so it can never read as an option. Any thread.
Status open_path(const std::filesystem::path& path);

// Paths of the files on the clipboard (text/uri-list or x-special/gnome-copied-files), in order,
// as UTF-8 with bad bytes replaced by U+FFFD; empty when it holds no files. Fails when there is
// no display or the clipboard does not answer. Runs on the main thread (posting there and waiting).
Result<std::vector<std::string>> clipboard_file_paths();

// The text on the clipboard; none when it holds no text. Fails as clipboard_file_paths does.
Result<std::optional<std::string>> clipboard_text();

// The local paths named by a URI list: one URI a line (CR LF or LF), white space around each
// trimmed, comments ("#...") and anything that is not a local file:// URI skipped, percent escapes
// decoded. The leading "copy"/"cut" line of the GNOME form is skipped the same way.
std::vector<std::string> file_paths_from_uri_list(std::string_view text);

}  // namespace zv::platform
