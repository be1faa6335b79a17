#pragma once
// Dragging a file out of a page into another program. The page cannot start a native drag of
// files, so the drag is a handshake: on the press the page prepares it (state 1, a new
// generation, the file made ready, a waiting thread started); once the pointer has moved it
// confirms (2), on a release without movement it cancels (3). The waiting thread of the current
// generation starts the native drag on the main thread, or gives up after 9 whole seconds, on a
// cancel or when a newer drag was prepared, and deletes the temporary copy it was given unless
// the drag ends in a drop.
//
// The generation sits under the same lock as the state: a waiting thread compares both in one
// step, so a newer prepare and a quick confirm between two separate reads can never make an old
// thread start a drag of the old file, nor an old thread reset the state of a newer drag.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_events.h"  // drag_out_active()
#include "platform/drag_files.h"
#include "platform/shell.h"

namespace zv {

class DragHandshake {
 public:
  enum : std::uint8_t { idle_state = 0, pending = 1, confirmed = 2, cancelled = 3 };
  enum class Check { wait, start, cancel, superseded };

  // A new drag: state 1 and the next generation, which is returned.
  std::uint64_t prepare();
  void confirm();  // 1 -> 2; any other state stays
  void cancel();   // -> 3 whatever it was
  std::uint8_t state() const;
  std::uint64_t generation() const;
  bool idle() const { return state() == idle_state; }

  // One look of the waiting thread of `generation`.
  Check check(std::uint64_t generation) const;
  // The waiting thread of `generation` ends: the state goes back to 0 if it is still current.
  void finish(std::uint64_t generation);

 private:
  mutable std::mutex mutex_;
  std::uint8_t state_ = idle_state;
  std::uint64_t generation_ = 0;
};

DragHandshake& drag_handshake();
// When the last native drag ended, milliseconds since 1970 (0 before the first).
std::atomic<std::uint64_t>& last_drag_end_ms();
std::uint64_t unix_now_ms();

// What a waiting thread hands to the main thread.
struct DragJob {
  std::shared_ptr<platform::ShellWindow> window;
  std::vector<std::string> paths;
  std::optional<std::filesystem::path> temporary;  // deleted unless the drag ends in a drop
};

struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  static WaitClock real();
};

enum class WaitEnd { started, cancelled, superseded, timed_out };

// The waiting thread's body: checks every 10 ms; on a confirm sets drag_out_active and hands the
// job to `start` (which posts start_native_drag to the main thread).
WaitEnd drag_wait(DragHandshake& handshake, std::uint64_t generation, DragJob job,
                  const std::function<void(DragJob)>& start, const WaitClock& clock);

// Main thread: the native drag of the job's files; a drag that cannot start is reported as not
// dropped at once.
void start_native_drag(platform::Shell& shell, DragJob job);
// The native drag ended.
void on_drag_done(const std::optional<std::filesystem::path>& temporary, bool dropped);

// Makes the files of a drag. The default drags the source file itself; the sound library's crop
// (a temporary WAV of the chosen part) plugs in here.
using DragFileMaker = std::function<DragFiles(const DragRequest&)>;
void set_drag_file_maker(DragFileMaker maker);

// Runs a waiting thread's body; the default starts a detached thread.
using DragWaiterLauncher = std::function<void(std::function<void()>)>;
void set_drag_waiter_launcher(DragWaiterLauncher launcher);

void prepare_drag_sequence(platform::Shell& shell, std::shared_ptr<platform::ShellWindow> window,
                           const DragRequest& request);

}  // namespace zv
