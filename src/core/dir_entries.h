#pragma once
// One folder's direct entries with their own metadata (symbolic links are not followed): the
// listing step of every housekeeping pass that trims a folder by age.
//
// Threads: any; blocks on the file system.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zv {

struct DirEntryTime {
  std::filesystem::path path;
  std::filesystem::file_type type = std::filesystem::file_type::unknown;
  std::uint64_t size = 0;         // bytes, for regular files; 0 otherwise
  std::int64_t mtime_s = 0;       // since 1970; 0 (with 0 ns) when the time cannot be read
  std::uint32_t mtime_ns = 0;
};

// Every entry directly inside `folder`, in the order the system lists them, read with lstat.
// An unreadable folder gives none; an entry whose metadata cannot be read is left out.
std::vector<DirEntryTime> dir_mtime_entries(const std::filesystem::path& folder);

// The regular files among them (links, folders and other kinds left out).
std::vector<DirEntryTime> dir_files_mtime(const std::filesystem::path& folder);

}  // namespace zv
