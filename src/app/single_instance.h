#pragma once
// One running instance per user: an exclusive lock on instance.lock in the app data folder, held
// for the life of the process, and a local socket (instance.sock beside it) on which a second
// start asks the running instance to show its main window.

#include <atomic>
#include <chrono>
#include <cstddef>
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

struct ShowListenerOptions {
  // How long a connected client may take to send its request before it is dropped.
  std::chrono::milliseconds client_limit{500};
  // Clients waiting for their request at once; beyond this the longest-waiting one is dropped.
  std::size_t max_clients = 32;
};

// The running instance's side: accepts "show" requests on instance.sock and calls `on_show`
// (on the listener's own thread) for each. Every client waits on its own, so one that sends
// nothing delays no other; requests that have arrived are handled in the order their clients
// connected. Only the lock holder calls this, so a socket file left by a crashed run is replaced
// safely.
bool start_show_listener(const std::filesystem::path& app_dir, std::function<void()> on_show,
                         ShowListenerOptions options = {});
// The second instance's side: sends one "show" request; false when nobody listens.
bool post_show_request(const std::filesystem::path& app_dir);

}  // namespace zv
