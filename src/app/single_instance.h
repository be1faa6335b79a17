#pragma once
// One running instance per user: an exclusive lock on instance.lock in the app data folder, held
// for the life of the process, and a local socket (instance.sock beside it) on which a second
// start asks the running instance to show its main window.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

namespace zv {

enum class InstanceLock { acquired, held_elsewhere, unavailable };

// The lock file of this run, held by the program for its whole life.
class InstanceLockFile {
 public:
  InstanceLockFile() = default;
  InstanceLockFile(const InstanceLockFile&) = delete;
  InstanceLockFile& operator=(const InstanceLockFile&) = delete;

  // Creates the folder when missing, opens instance.lock and tries a non-blocking exclusive lock.
  // The file stays open (and locked) until release when acquired.
  InstanceLock acquire(const std::filesystem::path& app_dir);
  // Unlocks and closes the held file (the relaunch after an update); false when none was held.
  bool release();

 private:
  std::atomic<int> fd_{-1};
};

// The running instance's side: accepts "show" requests on instance.sock and calls `on_show`
// (on the listener's own thread) for each. Only the lock holder calls this, so a socket file
// left by a crashed run is replaced safely.
bool start_show_listener(const std::filesystem::path& app_dir, std::function<void()> on_show);
// The second instance's side: sends one "show" request; false when nobody listens.
bool post_show_request(const std::filesystem::path& app_dir);

}  // namespace zv
