#pragma once
// The duration probe pool (four threads over one work list) and the sfx_durations scan that
// brings the durations cache up to date for a whole section.

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/durations_cache.h"

namespace zv::library {

inline constexpr unsigned kProbeThreads = 4;

// One file to measure, in the order the scan found it.
struct ProbeItem {
  std::filesystem::path path;
  std::string key;          // sfx_path_key of path
  std::size_t index = 0;    // the listing's entry index (unused by the durations scan)
  std::uint64_t size_bytes = 0;
  std::uint64_t mtime_s = 0;
};

struct ProbeResult {
  std::string path_text;    // UTF-8, bad bytes as U+FFFD
  std::string key;
  std::size_t index = 0;
  std::uint64_t size_bytes = 0;
  std::uint64_t mtime_s = 0;
  double duration_s = 0;    // 0 when probing failed
};

using ProbeFn = std::function<std::optional<double>(const std::filesystem::path&)>;

// How long after a listing sfx_durations takes the listing's walk instead of walking again.
inline constexpr std::chrono::seconds kWalkReuse{10};

// What the listing keeps between calls: the durations cache, and its last walk of a section's
// folders when it left sounds without a duration (the page asks sfx_durations for them next).
class ListingMemory {
 public:
  DurationsKeeper durations;

  // Every sound the listing walked with its size and modification second, in walk order.
  void keep_walk(std::vector<std::string> folders, std::vector<ProbeItem> files);
  // The kept walk, once, when it is of these folders and younger than kWalkReuse.
  std::optional<std::vector<ProbeItem>> take_walk(const std::vector<std::string>& folders);
  void forget_walk();

 private:
  std::mutex lock_;
  std::vector<std::string> folders_;
  std::chrono::steady_clock::time_point at_{};
  std::optional<std::vector<ProbeItem>> files_;
};

// Measures every item on exactly four threads; results in completion order, one per item.
// `probe` defaults to audio::probe_audio.
std::vector<ProbeResult> run_probe_pool(const std::vector<ProbeItem>& items, const ProbeFn& probe = {});

// Size and modification second of a file (links followed); none when unreadable or dated
// before 1970.
struct FileStamp {
  std::uint64_t size_bytes = 0;
  std::uint64_t mtime_s = 0;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The sfx_durations work: one scan at a time (a concurrent call answers an empty object at once);
// measures the section's sounds that the cache lacks or that changed, stores them and answers
// {path: duration} of those measured above 0. "music" selects music_paths, anything else sfx_paths.
// With `memory`, the cache is the kept one and a fresh listing's walk of the same folders is used.
json::Value sfx_durations_scan(const std::optional<std::string>& section, const ProbeFn& probe = {},
                               ListingMemory* memory = nullptr);

// Binds sfx_durations.

}  // namespace zv::library

namespace zv::library {
struct LibraryEnv;
}

// The bodies, named like their commands; bound by register_library_commands (library/commands.h).
namespace zv::library::cmd {
Result<json::Value> sfx_durations(const LibraryEnv&, commands::Context&, const commands::CallArgs& a);
}  // namespace zv::library::cmd
