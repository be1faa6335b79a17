#include "app/system_commands.h"

#include <sys/statvfs.h>

#include <array>
#include <system_error>

#include "commands/dispatcher.h"
#include "app/app_state.h"
#include "commands/reply.h"
#include "core/data_dirs.h"
#include "platform/desktop.h"
#include "core/folders.h"
#include "core/log.h"
#include "records/files.h"
#include "records/system_replies.h"
#include "records/text.h"

namespace zv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAutostartFileName = "com.brantel.zelvostudio.desktop";
// Where a packaged copy is installed; start at login falls back to it when the running copy
// cannot be relied on to be there at the next login.
constexpr const char* kInstalledProgramFolder = "/usr/bin";
// Where removable drives and opened disk images are mounted.
constexpr std::array<std::string_view, 3> kRemovableMountRoots = {"/media/", "/run/media/", "/mnt/"};

constexpr const char* kNoHome = "нет домашней папки";
constexpr const char* kMove = "move";
constexpr const char* kTrash = "trash";
constexpr const char* kFolderNotFound = "Папка не найдена";
constexpr const char* kNoDataFolder = "Не удалось определить папку данных приложения";
constexpr const char* kNoCapture = "снимок окна на macOS не делается";
constexpr const char* kMinimized = "окно свёрнуто";
constexpr const char* kNoWindow = "окно не найдено";

Result<fs::path> running_program() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return error(files::os_error(ec.value()));
  return program;
}

std::optional<fs::path> autostart_file() {
  auto config = xdg_config_home();
  if (!config) return std::nullopt;
  return *config / "autostart" / kAutostartFileName;
}

bool on_read_only_volume(const fs::path& path) {
  struct statvfs info {};
  // A failure counts as writable.
  return ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

std::string location_issue_for(const fs::path& program) {
  return location_issue_of(utf8_lossy(program.string()), on_read_only_volume(program));
}

// Exec quoting of the Desktop Entry format, in place of the property list's XML escaping (the
// entry is not XML): an argument holding a reserved character goes in double quotes, inside
// which '"', '`', '$' and '\' take a backslash; '%' is doubled everywhere, since it starts a field
// code. Carriage return is not reserved, but quoting keeps it from splitting the argument.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";
  const bool quoted = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  for (const char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

// The escaping of every string value of the format, applied after the Exec quoting (so a
// backslash in a quoted argument ends up as four).
std::string escape_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

// The first argument of an (unescaped) Exec value, quoting undone and "%%" made "%".
std::optional<std::string> first_exec_argument(std::string_view exec) {
  std::size_t i = exec.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  std::string raw;
  if (exec[i] == '"') {
    bool closed = false;
    for (++i; i < exec.size(); ++i) {
      const char c = exec[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        raw += exec[++i];
        continue;
      }
      raw += c;
    }
    if (!closed) return std::nullopt;
  } else {
    const std::size_t end = exec.find_first_of(" \t\n", i);
    raw = std::string(exec.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
  }
  std::string argument;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    argument += raw[k];
    if (raw[k] == '%' && k + 1 < raw.size() && raw[k + 1] == '%') ++k;
  }
  return argument;
}

std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

Status move_to_trash(const fs::path& path) {
  if (!platform::move_to_trash(path)) return error(kTrash);
  return {};
}

std::string autostart_entry_text(std::string_view program) {
  std::string text = "[Desktop Entry]\nType=Application\nName=Zelvo Studio\nExec=";
  text += escape_value(exec_argument(program) + " --autostart");
  text += "\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

std::optional<std::string> autostart_entry_program(std::string_view entry_text) {
  bool in_entry = false;
  std::optional<std::string> program;
  bool switched_off = false;
  while (!entry_text.empty()) {
    const std::size_t end = entry_text.find('\n');
    std::string_view line = entry_text.substr(0, end);
    entry_text = end == std::string_view::npos ? std::string_view{} : entry_text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string value = unescape_value(trim(line.substr(equals + 1)));
    if (key == "Exec") program = first_exec_argument(value);
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      switched_off = true;
    }
  }
  if (switched_off) return std::nullopt;
  return program;
}

std::string location_issue_of(std::string_view program, bool read_only_volume) {
  // A copy run from a read-only drive or image is gone once that is ejected. The same test on
  // fixed folders would misjudge systems whose /usr or package store is mounted read-only.
  if (!read_only_volume) return "";
  for (const std::string_view root : kRemovableMountRoots) {
    if (program.starts_with(root)) return "dmg";
  }
  return "";
}

Result<fs::path> autostart_program(const fs::path& executable, std::string_view location_issue,
                                   const fs::path& installed_folder) {
  if (location_issue.empty()) return executable;
  if (!executable.has_filename()) return error(kMove);
  fs::path installed = installed_folder / executable.filename();
  std::error_code ec;
  if (fs::is_regular_file(installed, ec)) return installed;
  return error(kMove);
}

bool get_autostart() {
  const auto file = autostart_file();
  if (!file) return false;
  const auto text = files::read_file(*file);
  if (!text) return false;
  const auto named = autostart_entry_program(*text);
  const auto executable = running_program();
  if (!named || !executable) return false;
  if (*named == utf8_lossy(executable->string())) return true;
  const auto program = autostart_program(*executable, location_issue_for(*executable), kInstalledProgramFolder);
  return program && *named == utf8_lossy(program->string());
}

Status set_autostart(bool enabled) {
  const auto file = autostart_file();
  if (!file) return error(kNoHome);
  if (!enabled) {
    (void)files::remove_file(*file);  // a missing entry is what was asked for
    return {};
  }
  auto executable = running_program();
  if (!executable) return std::move(executable).take_error();
  auto program = autostart_program(*executable, location_issue_for(*executable), kInstalledProgramFolder);
  if (!program) return std::move(program).take_error();
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return error(files::os_error(ec.value()));
  return files::write_file_atomic(*file, autostart_entry_text(utf8_lossy(program->string())));
}

std::string app_location_issue() {
  const auto executable = running_program();
  return executable ? location_issue_for(*executable) : "";
}

}  // namespace zv

namespace zv::cmd {

namespace fs = std::filesystem;
using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

namespace {

Result<json::Value> nothing_or(Status status) {
  if (!status) return std::move(status).take_error();
  return reply::nothing();
}

}  // namespace

Result<json::Value> get_autostart(Context&, const CallArgs&) { return reply::boolean(zv::get_autostart()); }

Result<json::Value> set_autostart(Context&, const CallArgs& a) { return nothing_or(zv::set_autostart(a.flag("enabled"))); }

Result<json::Value> app_location_issue(Context&, const CallArgs&) { return reply::text(zv::app_location_issue()); }

// The page expects an answer even without a usable clipboard: no files, no text.
Result<json::Value> clipboard_files(Context&, const CallArgs&) {
  return reply::text_list(platform::clipboard_file_paths().value_or({}));
}

Result<json::Value> clip_text(Context&, const CallArgs&) {
  return reply::text(platform::clipboard_text().value_or(std::nullopt).value_or(""));
}

Result<json::Value> reveal_in_explorer(AppState& state, Context&, const CallArgs& a) {
  const fs::path path = a.text("path");
  std::error_code ec;
  // The page takes no answer but null; a reveal that could not start is worth a log line.
  if (fs::exists(path, ec)) {
    if (const Status shown = platform::reveal_in_file_manager(path, state.launch_background); !shown)
      log_line("reveal_in_explorer: " + utf8_lossy(path.native()) + ": " + shown.error());
  }
  return reply::nothing();
}

Result<json::Value> open_folder(Context&, const CallArgs& a) {
  const fs::path path = a.text("path");
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return error(kFolderNotFound);
  return nothing_or(platform::open_path(path));
}

Result<json::Value> open_logs(Context&, const CallArgs&) {
  const auto folder = app_data_dir();
  if (!folder) return error(kNoDataFolder);
  (void)files::create_private_folders(*folder);  // opening an existing folder is all that matters
  return nothing_or(platform::open_path(*folder));
}

// No picture is ever taken here; the answer only tells an empty (minimised) window from a shown
// one. The window layer reports the inner size, which is empty exactly when the frame is.
Result<json::Value> capture_window(Context& ctx, const CallArgs&) {
  if (!ctx.window) return error(kNoWindow);
  const auto size = ctx.window->inner_size();
  if (!size) return error(size.error());
  if (size->width_px > 0 && size->height_px > 0) return error(kNoCapture);
  return error(kMinimized);
}

Result<json::Value> people_live(Context&, const CallArgs&) {
  return rec::to_value(PeopleLiveReply{false, true});
}

// Nothing waits to be applied on this side; the page reads the answer as the number of effects
// applied and takes any answer as success.
Result<json::Value> apply_pending_changes(Context&, const CallArgs&) { return reply::u64(0); }

}  // namespace zv::cmd
