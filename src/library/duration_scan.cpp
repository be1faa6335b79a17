/*
 * Finds the sounds of one section whose cached duration is absent or out of date, measures them on
 * a small thread pool and writes the merged cache back. A listing can hand over its walk through
 * ListingMemory, which spares the scan a second walk of the same folders. Results arrive in
 * completion order, so each one carries the key and file stamp needed to store it. The scan lock
 * is held from the first step until the cache is saved, so two scans never work from the same old
 * cache.
 */
#include "library/duration_scan.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "audio/decode.h"
#include "commands/dispatcher.h"
#include "library/commands.h"
#include "library/durations_cache.h"
#include "library/sound_files.h"
#include "core/settings_store.h"

namespace zv::library {

namespace {

// One durations scan at a time, whatever the section.
std::mutex& scan_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // A negative time would become a huge number in the unsigned cast below.
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_mtim.tv_sec)};
}

std::vector<ProbeResult> run_probe_pool(const std::vector<ProbeItem>& items, const ProbeFn& probe) {
  // The conditional yields a temporary; binding it to a const reference keeps it alive until the
  // function returns, after the workers have ended.
  const ProbeFn& measure = probe ? probe : ProbeFn(&audio::probe_audio);
  std::atomic<std::size_t> next{0};
  std::mutex results_lock;
  std::vector<ProbeResult> results;
  results.reserve(items.size());

  auto worker = [&] {
    for (;;) {
      // fetch_add gives each index to one worker only. Every worker leaves on its first index past
      // the end, so the counter finishes at the item count plus the number of threads.
      const std::size_t i = next.fetch_add(1);
      if (i >= items.size()) return;
      const ProbeItem& item = items[i];
      double seconds = 0;
      // An exception that left the thread function would end the whole program.
      try {
        seconds = measure(item.path).value_or(0.0);
      } catch (...) {
        seconds = 0;  // a probe that throws counts as a failed one
      }
      // Built before the lock is taken, so the workers wait for each other only during the append.
      ProbeResult r{path_text(item.path), item.key, item.index, item.size_bytes, item.mtime_s, seconds};
      std::lock_guard lock(results_lock);
      results.push_back(std::move(r));
    }
  };
  {
    // The workers use the locals above by reference, so they must end before the function returns;
    // the inner block makes sure of it.
    std::vector<std::jthread> threads;
    threads.reserve(kProbeThreads);
    for (unsigned t = 0; t < kProbeThreads; ++t) threads.emplace_back(worker);
  }  // joined here
  return results;
}

void ListingMemory::keep_walk(std::vector<std::string> folders, std::vector<ProbeItem> files) {
  std::lock_guard lock(lock_);
  folders_ = std::move(folders);
  files_ = std::move(files);
  at_ = std::chrono::steady_clock::now();
}

std::optional<std::vector<ProbeItem>> ListingMemory::take_walk(const std::vector<std::string>& folders) {
  std::lock_guard lock(lock_);
  std::optional<std::vector<ProbeItem>> out;
  // A request for other folders, or the same ones in another order, leaves the kept walk in place.
  // A matching request uses it up, even when it is too old to hand out.
  if (!files_ || folders != folders_) return out;
  if (std::chrono::steady_clock::now() - at_ < kWalkReuse) out = std::move(files_);
  files_.reset();
  return out;
}

void ListingMemory::forget_walk() {
  std::lock_guard lock(lock_);
  files_.reset();
}

json::Value sfx_durations_scan(const std::optional<std::string>& section, const ProbeFn& probe, ListingMemory* memory) {
  std::unique_lock lock(scan_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return json::Value::object();  // the running scan fills the cache

  const Config config = load_config();
  const std::vector<std::string>& folders = section && *section == "music" ? config.music_paths : config.sfx_paths;
  DurationCache loaded;
  // This shared reference keeps the cache behind `known` alive if the keeper replaces its own
  // during the scan.
  std::shared_ptr<const DurationCache> kept;
  if (memory) kept = memory->durations.get();
  else loaded = load_durations();
  const DurationCache& known = kept ? *kept : loaded;

  std::vector<ProbeItem> items;
  if (auto walked = memory ? memory->take_walk(folders) : std::nullopt) {
    for (ProbeItem& item : *walked) {
      // A failed probe is cached as 0 and serves like any other entry, so that file is not
      // measured again until its size or modification second changes.
      if (auto it = known.find(item.key); it != known.end() && entry_serves(it->second, item.size_bytes, item.mtime_s))
        continue;
      items.push_back(std::move(item));
    }
  } else {
    for (const std::string& folder_text : folders) {
    const std::filesystem::path folder(folder_text);
    struct stat info {};
    // A configured folder that is absent is passed over, and the others are still scanned.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    for (SoundFile& sound : collect_sound_files(folder)) {
      const auto stamp = file_stamp(sound.path);
      if (!stamp) continue;
      std::string key = sfx_path_key(sound.path);
      if (auto it = known.find(key); it != known.end() && entry_serves(it->second, stamp->size_bytes, stamp->mtime_s))
        continue;
      items.push_back(ProbeItem{std::move(sound.path), std::move(key), 0, stamp->size_bytes, stamp->mtime_s});
    }
  }
  }
  // Path -> seconds in the order the probes finish: the keys are data, so a map and no record.
  json::Value reply = json::Value::object();
  if (items.empty()) return reply;

  const std::vector<ProbeResult> results = run_probe_pool(items, probe);
  // Starts from a full copy because the save replaces the whole file: the entries of the other
  // section and of unchanged sounds have to survive.
  DurationCache cache = known;
  auto& out = reply.get_ref<json::Object&>();
  // Overlapping folders can yield the same path twice; the later result then overwrites the
  // earlier value instead of adding a second key. Positions stay right while the reply grows.
  std::unordered_map<std::string, std::size_t> at;  // reply position of each path
  for (const ProbeResult& r : results) {
    cache[r.key] = DurationCacheEntry{r.size_bytes, r.mtime_s, r.duration_s};
    // Written as a negation so that NaN is left out of the reply too.
    if (!(r.duration_s > 0)) continue;
    if (auto it = at.find(r.path_text); it != at.end()) {
      (out.begin() + static_cast<std::ptrdiff_t>(it->second))->second = json::json_f64(r.duration_s);
    } else {
      at.emplace(r.path_text, out.size());
      out.emplace_back(r.path_text, json::json_f64(r.duration_s));
    }
  }
  // Saving through the keeper also refreshes its copy in memory, so the next call need not read
  // the file again.
  if (memory) memory->durations.save(std::move(cache));
  else save_durations(cache);
  return reply;
}

namespace cmd {

Result<json::Value> sfx_durations(const LibraryEnv& lib, commands::Context&, const commands::CallArgs& a) {
  return sfx_durations_scan(a.opt<std::string>("section"), lib.listing.probe, lib.listing.memory.get());
}

}  // namespace cmd

}  // namespace zv::library
