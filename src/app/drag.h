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

#include "core/launcher.h"
#include "platform/drag_files.h"
#include "platform/shell.h"

namespace zv {

class DragHandshake {
 public:
  enum class State : std::uint8_t { idle, pending, confirmed, cancelled };
  enum class Check { wait, start, cancel, superseded };

  // A new drag: pending, with the next generation, which is returned.
  std::uint64_t prepare();
  void confirm();  // pending -> confirmed; any other state stays
  void cancel();   // -> cancelled whatever it was
  State state() const;
  std::uint64_t generation() const;
  bool idle() const { return state() == State::idle; }

  // One look of the waiting thread of `generation`.
  Check check(std::uint64_t generation) const;
  // The waiting thread of `generation` ends: the state goes back to idle if it is still current.
  void finish(std::uint64_t generation);

 private:
  mutable std::mutex mutex_;
  State state_ = State::idle;
  std::uint64_t generation_ = 0;
};

// Makes the files of a drag: the source itself, or the sound library's crop of the chosen part.
using DragFileMaker = std::function<DragFiles(const DragRequest&)>;

// One run's drags in and out of the windows, owned by the program's AppState. The two function
// members are set before the first command and not changed afterwards.
struct DragState {
  DragHandshake handshake;
  // When the last native drag ended, milliseconds since 1970 (0 before the first).
  std::atomic<std::uint64_t> last_drag_end_ms{0};
  std::atomic<bool> drag_out_active{false};    // the program's own drag of files out of a window
  std::atomic<bool> drop_hover_active{false};  // files of another program hover over a window
  DragFileMaker make_files;                    // empty: the source file itself
  Launcher launch_waiter;                      // the waiting thread (empty: a detached thread)
};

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
WaitEnd drag_wait(DragState& drag, std::uint64_t generation, DragJob job, const std::function<void(DragJob)>& start,
                  const WaitClock& clock);

// Main thread: the native drag of the job's files; a drag that cannot start is reported as not
// dropped at once.
void start_native_drag(DragState& drag, platform::Shell& shell, DragJob job);
// The native drag ended.
void on_drag_done(DragState& drag, const std::optional<std::filesystem::path>& temporary, bool dropped);

void prepare_drag_sequence(DragState& drag, platform::Shell& shell, std::shared_ptr<platform::ShellWindow> window,
                           const DragRequest& request);

}  // namespace zv
