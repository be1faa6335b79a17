/*
 * Lists a folder in one pass over an open directory stream and looks up each entry relative to
 * that stream's descriptor. The regular-file listing is the full listing with the other kinds
 * erased afterwards, so it keeps the same order.
 */
#include "core/dir_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace zv {

namespace fs = std::filesystem;

namespace {

fs::file_type type_of(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  return fs::file_type::unknown;
}

}  // namespace

std::vector<DirEntryTime> dir_mtime_entries(const fs::path& folder) {
  std::vector<DirEntryTime> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return out;
  const int dfd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A failure here, for instance when the entry was deleted after readdir returned it, drops
    // that entry and the listing goes on.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DirEntryTime entry;
    entry.path = folder / e->d_name;
    entry.type = type_of(st.st_mode);
    // st_size is signed, so it is tested before the cast to unsigned; a directory or link gets 0
    // whatever st_size says.
    entry.size = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    entry.mtime_s = st.st_mtim.tv_sec;
    entry.mtime_ns = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<DirEntryTime> dir_files_mtime(const fs::path& folder) {
  auto entries = dir_mtime_entries(folder);
  std::erase_if(entries, [](const DirEntryTime& e) { return e.type != fs::file_type::regular; });
  return entries;
}

}  // namespace zv
