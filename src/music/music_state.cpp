/*
 * Keeps each job's state.json and announces its progress, and provides the lock that lines the
 * runs up. Changes go through one load, change and save cycle under the project's lock; a stage
 * change is such a cycle followed by an event.
 */
#include "music/music_state.h"

#include <cmath>
#include <system_error>

#include "core/events.h"
#include "library/store_files.h"
#include "records/music_records.h"
#include "subs/project_store.h"

namespace zv::music {
namespace fs = std::filesystem;

void FairLock::lock() {
  std::unique_lock guard(mutex_);
  // The first caller draws ticket 0, equal to `serving_`, and passes at once; the next draws 1 and
  // sleeps until an unlock raises `serving_` to 1.
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void FairLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  // All waiters are woken since each waits for its own number; waking just one could pick the
  // wrong thread and leave the right one asleep.
  turn_.notify_all();
}

fs::path music_folder(const fs::path& project_folder) { return project_folder / "music"; }

json::Value load_music_state(const fs::path& project_folder) {
  auto v = subs::read_json(music_folder(project_folder) / "state.json");
  return v ? std::move(*v) : json::Value::object();
}

void save_music_state(const fs::path& project_folder, const json::Value& state) {
  const auto folder = music_folder(project_folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  const auto reads_as_state = [](std::string_view text) {
    const auto v = json::parse_json(text);
    return v && v->is_object();
  };
  (void)library::replace_store_file(folder / "state.json", json::to_pretty_json(state), reads_as_state);
}

void update_music_state(MusicState& music, const fs::path& project_folder,
                        const std::function<void(json::Value&)>& change) {
  // Held from load to save; otherwise a change made by another thread in between would be
  // overwritten.
  auto guard = music.subs.project_locks.lock(project_folder);
  json::Value state = load_music_state(project_folder);
  change(state);
  save_music_state(project_folder, state);
}

void music_progress_emit(std::string_view id, std::string_view stage, double fraction) {
  MusicProgress p{std::string(id), std::string(stage), std::nullopt, ""};
  // A NaN or infinite fraction leaves `pct` without a value.
  if (std::isfinite(fraction)) p.pct = fraction;
  emit_all("music-progress", rec::to_value(p));
}

void set_music_stage(MusicState& music, const fs::path& project_folder, std::string_view id,
                     std::string_view stage) {
  // Stored before the event, so a listener that rereads the state on the event can find the new
  // stage.
  update_music_state(music, project_folder, [&](json::Value& s) { s["state"] = std::string(stage); });
  music_progress_emit(id, stage, 0);
}

}  // namespace zv::music
