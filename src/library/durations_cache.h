#pragma once
// The durations cache sfx_durs.json in the app data folder: path key -> [size, mtime, dur].
// One process-wide lock serialises its writers, which share the temporary file sfx_durs.json.tmp.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/json.h"

namespace zv::library {

using DurationCacheEntry = json::DurationEntry;
using DurationCache = std::unordered_map<std::string, DurationCacheEntry>;

// <app data folder>/sfx_durs.json, or none when the folder is unknown.
std::optional<std::filesystem::path> durations_path();

// The strict reading of the file's text: an object of [unsigned, unsigned, number] arrays.
// A value of another form makes the whole text unreadable (none); a null duration only drops
// its own entry, so that file is measured again.
std::optional<DurationCache> parse_durations(std::string_view text);

// The cache as stored; empty when the file is missing or unreadable. Loading creates nothing.
DurationCache load_durations();
DurationCache load_durations(const std::filesystem::path& file);

// Replaces the file whole through sfx_durs.json.tmp and a rename, under the writers' lock.
// Failures are ignored (the previous file stays). Nothing happens when the folder is unknown.
void save_durations(const DurationCache& cache);
void save_durations(const DurationCache& cache, const std::filesystem::path& file);

// The file as last read or written: a change of any of these means another writer replaced it.
struct DurationsFileId {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t size = 0;
  bool operator==(const DurationsFileId&) const = default;
};

// The cache kept in memory between calls: the 100,000-sound file is read once and read again
// only when the file changes on disk; the saves made through it keep what they wrote. Safe to
// share between threads; the copies it hands out are never changed.
class DurationsKeeper {
 public:
  // The cache as stored in `file` (empty when missing or unreadable).
  std::shared_ptr<const DurationCache> get(const std::filesystem::path& file);
  std::shared_ptr<const DurationCache> get();  // at durations_path(); empty when unknown
  // save_durations, then keeps the cache as written.
  void save(DurationCache cache, const std::filesystem::path& file);
  void save(DurationCache cache);

 private:
  std::mutex lock_;
  std::filesystem::path file_;
  std::optional<DurationsFileId> id_;  // none: the file was missing
  std::shared_ptr<const DurationCache> cache_;
};

// Whether a cached entry still serves a file of this size and modification second.
inline bool entry_serves(const DurationCacheEntry& e, std::uint64_t size_bytes, std::uint64_t mtime_s) {
  return e.size_bytes == size_bytes && e.mtime_s == mtime_s;
}

}  // namespace zv::library
