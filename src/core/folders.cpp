/*
 * Finds the user's folders from the environment, the passwd entry and user-dirs.dirs. The lookups
 * build on each other: home_dir feeds the XDG base folders, and user_dir reads its file from the
 * config folder and expands "$HOME" with the same home. An unknown home travels upwards as an
 * empty optional, while an absolute path from a variable or the file still gives an answer. No
 * function checks that the folder it returns exists.
 */
#include "core/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zv {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> passwd_home() {
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small, so it doubles, for example from 4096 to 8192, until
    // it holds at least 1 MiB. An ERANGE after that counts as no home.
    if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
      return std::nullopt;
    }
    // pw_dir points into the local buffer, so its text is copied into a path before the buffer
    // goes.
    return fs::path(found->pw_dir);
  }
}

// An XDG base variable counts only when absolute; the XDG rules say relative values are invalid.
std::optional<fs::path> xdg_base(const char* variable, const char* under_home) {
  if (auto value = env_value(variable)) {
    fs::path path(*value);
    // A relative value is not an error; it falls through to the folder under home, as if the
    // variable were unset.
    if (path.is_absolute()) return path;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / under_home;
}

struct UserDirNames {
  std::string_view key;       // the name in user-dirs.dirs
  std::string_view fallback;  // the folder under home when the file does not name one
};

UserDirNames names_of(UserDir which) {
  switch (which) {
    case UserDir::music: return {"XDG_MUSIC_DIR", "Music"};
    case UserDir::pictures: return {"XDG_PICTURES_DIR", "Pictures"};
    case UserDir::documents: return {"XDG_DOCUMENTS_DIR", "Documents"};
    case UserDir::downloads: return {"XDG_DOWNLOAD_DIR", "Downloads"};
    case UserDir::desktop: return {"XDG_DESKTOP_DIR", "Desktop"};
    case UserDir::videos: return {"XDG_VIDEOS_DIR", "Videos"};
  }
  return {"", ""};
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// One line of user-dirs.dirs: KEY="$HOME/sub" or KEY="/absolute", values shell-quoted as
// xdg-user-dirs-update writes them. Answers the folder when the line sets `key` in a usable form.
std::optional<fs::path> parse_user_dirs_line(std::string_view line, std::string_view key,
                                             const std::optional<fs::path>& home) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  skip_blanks(line);
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  skip_blanks(line);
  // This also rejects longer keys that merely begin with the wanted one: for "XDG_MUSIC_DIR", the
  // line "XDG_MUSIC_DIRS=..." has "S" here.
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  skip_blanks(line);
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);

  std::string value;
  bool closed = false;
  while (!line.empty()) {
    char c = line.front();
    line.remove_prefix(1);
    if (c == '"') {
      closed = true;
      break;
    }
    // A backslash makes the next character literal, so an escaped quote does not close the value:
    // a\"b is read as a"b.
    if (c == '\\' && !line.empty()) {
      c = line.front();
      line.remove_prefix(1);
    }
    value.push_back(c);
  }
  if (!closed) return std::nullopt;
  skip_blanks(line);
  // After the closing quote only blanks or a comment may follow; other text makes the whole line
  // unusable.
  if (!line.empty() && line.front() != '#') return std::nullopt;

  fs::path folder;
  constexpr std::string_view home_word = "$HOME";
  if (value.starts_with(home_word)) {
    std::string_view rest = std::string_view(value).substr(home_word.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "$HOMEWORK" is not $HOME
    if (!home) return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // The leading slashes had to go first, because joining an absolute right-hand path would
    // replace home. "$HOME//Music" gives <home>/Music, and "$HOME/" gives home itself.
    folder = rest.empty() ? *home : *home / rest;
  } else if (value.starts_with('/')) {
    folder = value;
  } else {
    return std::nullopt;
  }
  // Trailing slashes go so that "/data/music/" and "/data/music" give the same path; a lone "/"
  // stays.
  std::string text = folder.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = env_value("HOME")) return fs::path(*home);
  return passwd_home();
}

std::optional<fs::path> xdg_data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> xdg_config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> user_dir(UserDir which) {
  const UserDirNames names = names_of(which);
  const auto home = home_dir();

  std::optional<fs::path> named;
  if (auto config = xdg_config_home()) {
    // If the file cannot be opened, the first getline fails, no folder is named and the usual one
    // under home is used.
    std::ifstream file(*config / "user-dirs.dirs");
    std::string line;
    // The last line that sets the key wins, as with a shell sourcing the file.
    while (std::getline(file, line)) {
      // A line that does not parse leaves an earlier match in place.
      if (auto folder = parse_user_dirs_line(line, names.key, home)) named = std::move(folder);
    }
  }
  if (named) return named;
  if (!home) return std::nullopt;
  return *home / names.fallback;
}

fs::path temp_dir() {
  // The value is used as given, so a relative TMPDIR stays relative, unlike the XDG variables.
  if (auto value = env_value("TMPDIR")) return fs::path(*value);
  return fs::path("/tmp");
}

}  // namespace zv
