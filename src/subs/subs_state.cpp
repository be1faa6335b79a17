/*
 * Hands out one mutex per project folder and picks, for the folders, the clock and the sleep, the
 * injected function when one is set and the real one otherwise.
 */
#include "subs/subs_state.h"

#include "core/data_dirs.h"

namespace zv::subs {

std::unique_lock<std::mutex> ProjectLocks::lock(const std::filesystem::path& folder) {
  std::shared_ptr<std::mutex> m;
  {
    std::lock_guard guard(mutex_);
    // Normalising lets "a/./b" and "a/b" share a mutex; a trailing slash still gives another key.
    auto& slot = locks_[folder.lexically_normal().string()];
    if (!slot) slot = std::make_shared<std::mutex>();
    m = slot;
  }
  // The table's mutex is already released here, so waiting for one folder does not hold up callers
  // of another.
  return std::unique_lock(*m);
}

std::optional<std::filesystem::path> SubsState::studio_data() const {
  return studio_dir ? studio_dir() : studio_data_dir();
}

std::filesystem::path SubsState::music_app() const { return music_dir ? music_dir() : music_app_dir(); }

std::chrono::steady_clock::time_point SubsState::steady_now() const {
  return now ? now() : std::chrono::steady_clock::now();
}

void SubsState::pause(std::chrono::milliseconds d) const {
  if (sleep) sleep(d);
  else std::this_thread::sleep_for(d);
}

}  // namespace zv::subs
