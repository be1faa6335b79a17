#pragma once
// The shell's reach into the desktop: start at login (an XDG autostart entry), where the running
// copy lives, the clipboard, the file manager, and a few fixed answers; also move_to_trash for the
// features that delete their own outputs. Bodies of the commands are registered by
// register_system_commands; the functions below are what those bodies call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

namespace zv {

struct AppState;

// Moves a file or folder to the user's trash; the only error text is "trash". Blocks on the
// caller's thread (the features call it from their blocking workers).
Status move_to_trash(const std::filesystem::path& path);

// True when the autostart entry exists, is not switched off and starts this program (the running
// executable, or the installed copy that set_autostart would name instead).
bool get_autostart();
// Writes or deletes <XDG config home>/autostart/com.brantel.zelvostudio.desktop. Errors:
// "нет домашней папки", "move" (a copy on a removable read-only volume with no installed copy),
// or the system's error text. The entry takes effect at the next login.
Status set_autostart(bool enabled);
// "dmg" for a copy on a removable volume mounted read-only, else "" (never "translocated": Linux
// does not move programs aside).
std::string app_location_issue();

// The pieces of the above, without the file system.

// The autostart entry for `program` (UTF-8), ending in a line feed.
std::string autostart_entry_text(std::string_view program);
// The program an autostart entry starts, unquoted and unescaped; none when the entry has no
// Exec line or is switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
std::optional<std::string> autostart_entry_program(std::string_view entry_text);
// The location word for an executable path (UTF-8) and whether its volume is mounted read-only.
std::string location_issue_of(std::string_view program, bool on_read_only_volume);
// The program an autostart entry may name: `executable` itself when `location_issue` is empty,
// else the file of the same name in `installed_folder` when that is a regular file; else "move".
Result<std::filesystem::path> autostart_program(const std::filesystem::path& executable,
                                                std::string_view location_issue,
                                                const std::filesystem::path& installed_folder);

}  // namespace zv

// The bodies of the system commands, bound by register_app_commands (app/commands.h).
namespace zv::cmd {
Result<json::Value> get_autostart(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_autostart(commands::Context&, const commands::CallArgs&);
Result<json::Value> app_location_issue(commands::Context&, const commands::CallArgs&);
Result<json::Value> clipboard_files(commands::Context&, const commands::CallArgs&);
Result<json::Value> clip_text(commands::Context&, const commands::CallArgs&);
Result<json::Value> reveal_in_explorer(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> open_folder(commands::Context&, const commands::CallArgs&);
Result<json::Value> open_logs(commands::Context&, const commands::CallArgs&);
Result<json::Value> capture_window(commands::Context&, const commands::CallArgs&);
Result<json::Value> people_live(commands::Context&, const commands::CallArgs&);
Result<json::Value> apply_pending_changes(commands::Context&, const commands::CallArgs&);
}  // namespace zv::cmd
