// The one housekeeping pass after start-up: a staged yt-dlp put into place, its version read,
// and old probe caches, storyboards and thumbnails of no job deleted.

#include <sys/stat.h>

#include <set>
#include <system_error>

#include "linkdl/store.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kOldSeconds = 172801;  // more than two days

// Whole seconds since the entry's modification time (links followed); none when unreadable or
// in the future.
std::optional<std::int64_t> age_seconds(const fs::path& p, std::chrono::system_clock::time_point now) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  if (modified > now) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified).count();
}

bool is_old(const fs::path& p, std::chrono::system_clock::time_point now) {
  const auto age = age_seconds(p, now);
  return age && *age >= kOldSeconds;
}

bool is_cache_name(const fs::path& name) {
  const std::string stem = utf8_lossy(name.stem().native());
  if (name.extension() != ".json" || stem.size() != 16) return false;
  for (char c : stem) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

template <class F>
void for_each_entry(const fs::path& folder, F&& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    visit(it->path());
  }
}

}  // namespace

void LinkdlStore::linkdl_housekeeping() {
  apply_pending_ytdlp(work_dir_, tool_locks_, tools_);
  if (linkdl_tools_ready(work_dir_)) refresh_ytdlp_version(work_dir_, tool_locks_, tools_);
  std::set<std::string> keys;
  {
    std::lock_guard lock(state_lock_);
    for (const auto& item : items_) keys.insert(item.key);
  }
  const auto now = env_.wall_now();
  for_each_entry(work_dir_ / "cache", [&](const fs::path& p) {
    if (is_cache_name(p.filename()) && is_old(p, now)) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  });
  for_each_entry(work_dir_ / "sb", [&](const fs::path& p) {
    if (is_old(p, now)) {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  });
  for_each_entry(work_dir_ / "thumbs", [&](const fs::path& p) {
    if (keys.contains(utf8_lossy(p.stem().native()))) return;
    if (is_old(p, now)) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  });
}

}  // namespace zv::linkdl
