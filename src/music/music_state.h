#pragma once
// Music fitting's shared state and the job's state file.
//
// A music job is its project's id; everything it keeps lives in the project's "music" folder.
// state.json there is one JSON object (key order kept), changed only by update_music_state:
// under the project's lock of the engine side (the same lock project.json is changed under), the
// whole object is loaded, changed and written to state.json.tmp, which is renamed over
// state.json. A missing file, broken JSON or a value that is not an object reads as an empty
// object; such a damaged file is kept as state.json.bad before it is replaced.
//
// Threads: any. The running-jobs set and the engine lock are the only tables, each with its own
// mutex; neither is held while waiting for the other.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "records/json.h"
#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::music {

// A lock that waiting threads get in the order they asked for it.
class FairLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

struct MusicState {
  explicit MusicState(subs::SubsState& engine_side) : subs(engine_side) {}

  subs::SubsState& subs;  // project folders, the cancelled set, the engine registry, project locks

  std::mutex running_mutex;
  std::set<std::string> running_music_jobs;  // ids with a live job thread
  FairLock engine_lock;                      // held by one run at a time

  // ---- what tests replace
  // A cloud music file's local copy; empty: library::cloud_file_download with no kind.
  std::function<Result<std::string>(const std::string& file)> cloud_download;
  // Seconds since 1970 (UTC); empty: the system clock.
  std::function<std::int64_t()> unix_seconds;
};

std::filesystem::path music_folder(const std::filesystem::path& project_folder);

// state.json of the project's music folder as an object (empty when missing or unreadable).
json::Value load_music_state(const std::filesystem::path& project_folder);

// Writes the whole state (two-space indentation) through state.json.tmp and a rename, keeping a
// damaged state.json as state.json.bad first. Creates the music folder. Failures are dropped.
void save_music_state(const std::filesystem::path& project_folder, const json::Value& state);

// Load, change and save under the project's lock.
void update_music_state(MusicState& music, const std::filesystem::path& project_folder,
                        const std::function<void(json::Value&)>& change);

// One "music-progress" event to every window.
void music_progress_emit(std::string_view id, std::string_view stage, double fraction);

// Stores `stage` as `state` and sends "music-progress" with pct 0 (even when the write failed).
void set_music_stage(MusicState& music, const std::filesystem::path& project_folder, std::string_view id,
                     std::string_view stage);

}  // namespace zv::music
