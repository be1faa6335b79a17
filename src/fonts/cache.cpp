/*
 * Limits and empties a folder of cached font downloads by deleting files directly inside it.
 * Deletion errors do not stop either job.
 */
#include "fonts/cache.h"

#include <algorithm>
#include <system_error>

#include "core/dir_entries.h"
#include "core/runtime.h"

namespace zv::fonts {

namespace fs = std::filesystem;

void trim_fonts_cache_job(const fs::path& folder) {
  auto files = dir_files_mtime(folder);
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  // The gap between the two limits keeps trims rare: 240 MiB is left alone, while 260 MiB is cut
  // to 200 MiB or less.
  if (total <= kCacheTrimAbove) return;
  std::stable_sort(files.begin(), files.end(), [](const DirEntryTime& a, const DirEntryTime& b) {
    return a.mtime_s != b.mtime_s ? a.mtime_s < b.mtime_s : a.mtime_ns < b.mtime_ns;
  });
  for (const auto& f : files) {
    if (total <= kCacheTrimTo) return;
    std::error_code ec;
    // Only a file actually removed lowers the total; min keeps the unsigned value from wrapping.
    if (fs::remove(f.path, ec) && !ec) total -= std::min(total, f.size);
  }
}

void start_fonts_cache_trim(const fs::path& folder) {
  // Captures the folder by value because the job may outlive the caller's reference.
  Runtime::instance().spawn_blocking([folder] { trim_fonts_cache_job(folder); });
}

std::uint64_t clear_fonts_cache_job(const fs::path& folder) {
  std::uint64_t freed = 0;
  for (const auto& f : dir_files_mtime(folder)) {
    std::error_code ec;
    if (fs::remove(f.path, ec) && !ec) freed += f.size;
  }
  return freed;
}

}  // namespace zv::fonts
