/*
 * Builds the ordered list of folders from which a disk search starts. Folders of the user come
 * first, and only when a home folder is known; volumes are appended in either case. Each source
 * can be replaced by the caller, otherwise the environment, the passwd entry and the mount folders
 * are read afresh, so no state is kept between calls.
 */
#include "platform/search_roots.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> user_name() {
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return std::string(user);
  // sysconf gives -1 when the system names no size, and then 4096 bytes are used.
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry, so `found` must be tested as well.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr || *found->pw_name == '\0')
    return std::nullopt;
  // The name points into `buffer`, so it is copied out before the buffer goes.
  return std::string(found->pw_name);
}

// The entries of `folder` that are folders by their own type, in listing order.
void append_volume_roots(const fs::path& folder, std::uint32_t depth, std::vector<SearchRoot>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    // Some file systems report no type in the listing, so those entries are looked up one by one.
    // AT_SYMLINK_NOFOLLOW keeps a link to a folder out, as DT_DIR does above.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_folder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (is_folder) out.push_back(SearchRoot{folder / std::string(name), depth, true});
  }
  ::closedir(dir);
}

}  // namespace

std::vector<fs::path> default_volume_folders() {
  std::vector<fs::path> folders;
  if (const char* listed = std::getenv("ZV_VOLUME_FOLDERS")) {
    std::string_view rest(listed);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // Empty pieces are skipped: "/a::/b" gives /a and /b.
      if (const auto part = rest.substr(0, colon); !part.empty()) folders.emplace_back(std::string(part));
      // Without the npos case, npos + 1 would wrap to 0 and the last piece would repeat forever.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
  }
  if (const auto user = user_name()) {
    folders.push_back(fs::path("/media") / *user);
    folders.push_back(fs::path("/run/media") / *user);
  }
  folders.emplace_back("/mnt");
  return folders;
}

std::vector<SearchRoot> search_roots(const SearchRootSources& sources, SearchDepths depths) {
  std::vector<SearchRoot> roots;
  const auto home = sources.home ? sources.home() : home_dir();
  if (home) {
    const auto standard = [&](UserDir which) {
      return sources.user_dir ? sources.user_dir(which) : user_dir(which);
    };
    for (const UserDir which : {UserDir::downloads, UserDir::music, UserDir::desktop, UserDir::documents, UserDir::videos}) {
      if (auto folder = standard(which)) roots.push_back(SearchRoot{std::move(*folder), depths.standard, false});
    }
    roots.push_back(SearchRoot{*home, depths.home, false});
  }
  // A list that is present but empty means no volumes; only a missing one falls back to the
  // defaults.
  const std::vector<fs::path> volume_folders = sources.volume_folders ? *sources.volume_folders : default_volume_folders();
  for (const fs::path& folder : volume_folders) append_volume_roots(folder, depths.volume, roots);
  return roots;
}

}  // namespace zv::platform
