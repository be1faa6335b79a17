/*
 * Runs a drag out of a window from the press to its end. prepare_drag_sequence opens a new
 * generation and launches a waiter, which makes the files and then polls the handshake that the
 * page's confirm or cancel changes. On a confirm the waiter posts the job to the main thread,
 * where the native drag starts and on_drag_done later closes it. The temporary copy travels with
 * the job, and whichever step ends the drag without a drop deletes it.
 */
#include "app/drag.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "platform/assets.h"
#include "core/events.h"
#include "core/panic.h"
#include "records/window_replies.h"

namespace zv {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
// Compared with `>` against seconds cut to whole numbers: at 9.99 s the count is still 9 and the
// wait goes on, at 10.0 s it ends.
constexpr long long kGiveUpAfterWholeSeconds = 9;

// No path means the drag uses the source itself, so there is nothing to delete. The error_code
// keeps a failed delete from throwing.
void remove_quietly(const std::optional<std::filesystem::path>& path) {
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

// The 32 x 32 picture under the pointer (ui/assets/drag.png); empty lets the shell draw its own.
std::string drag_image() {
  // Filled once, on the first drag; a missing or unreadable picture is remembered as empty too.
  static const std::string png = [] {
    const Asset* a = find_asset("/assets/drag.png");
    if (a == nullptr) return std::string();
    return decompress(*a).value_or(std::string());
  }();
  return png;
}

}  // namespace

std::uint64_t DragHandshake::prepare() {
  std::lock_guard lock(mutex_);
  state_ = State::pending;
  // The new number retires the previous waiter: if that one holds 4 and this returns 5, its next
  // check says superseded, whatever state it was in.
  return ++generation_;
}

void DragHandshake::confirm() {
  std::lock_guard lock(mutex_);
  // A confirm that comes after a cancel or after the waiter has finished must not bring the drag
  // back.
  if (state_ == State::pending) state_ = State::confirmed;
}

void DragHandshake::cancel() {
  std::lock_guard lock(mutex_);
  state_ = State::cancelled;
}

DragHandshake::State DragHandshake::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint64_t DragHandshake::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

DragHandshake::Check DragHandshake::check(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  // Tested before the state, which belongs to the newest drag; otherwise an old waiter could take
  // the newer drag's confirm as its own.
  if (generation != generation_) return Check::superseded;
  if (state_ == State::confirmed) return Check::start;
  if (state_ == State::cancelled) return Check::cancel;
  return Check::wait;
}

void DragHandshake::finish(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation == generation_) state_ = State::idle;
}

std::uint64_t unix_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A system clock set before 1970 gives 0 rather than a huge unsigned number.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

WaitClock WaitClock::real() {
  // The steady clock keeps a change of the system time from stretching or cutting the wait.
  return {[] { return std::chrono::steady_clock::now(); }, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

WaitEnd drag_wait(DragState& drag, std::uint64_t generation, DragJob job, const std::function<void(DragJob)>& start,
                  const WaitClock& clock) {
  DragHandshake& handshake = drag.handshake;
  // The limit counts from here, after the files have been made, so a slow cut does not use it up.
  const auto began = clock.now();
  WaitEnd end = WaitEnd::timed_out;
  for (;;) {
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - began).count();
    if (whole_seconds > kGiveUpAfterWholeSeconds) break;
    const auto look = handshake.check(generation);
    if (look == DragHandshake::Check::superseded) {
      end = WaitEnd::superseded;
      break;
    }
    if (look == DragHandshake::Check::start) {
      end = WaitEnd::started;
      break;
    }
    if (look == DragHandshake::Check::cancel) {
      end = WaitEnd::cancelled;
      break;
    }
    clock.sleep(kPoll);
  }
  if (end == WaitEnd::started) {
    // Set before `start`: the main thread may run the whole drag and clear the flag before `start`
    // returns, and setting it afterwards would leave it stuck on.
    drag.drag_out_active.store(true);
    start(std::move(job));
  } else {
    remove_quietly(job.temporary);
  }
  // The handshake goes idle after a start as well; from then on drag_out_active is what marks the
  // running drag.
  handshake.finish(generation);
  return end;
}

void start_native_drag(DragState& drag, platform::Shell& shell, DragJob job) {
  Status started = error("the window is gone");
  if (job.window) {
    // The callback gets its own copy of the path, because `job` ends with this function and the
    // drag may end later.
    auto temporary = job.temporary;
    started = shell.start_file_drag(*job.window, job.paths, drag_image(),
                                    [&drag, temporary](bool dropped) { on_drag_done(drag, temporary, dropped); });
  }
  // Once the drag has started, the cleanup is left to on_drag_done.
  if (started) return;
  std::fputs(fmt::format(">>> DRAG ERROR: {}\n", started.error()).c_str(), stdout);
  std::fflush(stdout);
  drag.drag_out_active.store(false);
  remove_quietly(job.temporary);
  emit_all("zv-drag-done", rec::to_value(DragDoneEvent{false}));
}

void on_drag_done(DragState& drag, const std::optional<std::filesystem::path>& temporary, bool dropped) {
  // Stored before the flag is cleared, so a thread that sees the drag as over also finds its end
  // time.
  drag.last_drag_end_ms.store(unix_now_ms());
  drag.drag_out_active.store(false);
  // After a drop the copy stays: the receiving program refers to it.
  if (!dropped) remove_quietly(temporary);
  emit_all("zv-drag-done", rec::to_value(DragDoneEvent{dropped}));
}

void prepare_drag_sequence(DragState& drag, platform::Shell& shell, std::shared_ptr<platform::ShellWindow> window,
                           const DragRequest& request) {
  // A source that is not there changes nothing: no pending state, no waiter.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(request.path), ec)) {
    std::fputs(fmt::format(">>> ERROR: Source file not found: {}\n", request.path).c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  DragHandshake& handshake = drag.handshake;
  // Taken before the waiter is launched, so a confirm sent right after this call finds a pending
  // drag.
  const std::uint64_t generation = handshake.prepare();
  // The files are made on the waiter's own thread, so a long cut (or the ffmpeg fallback) never
  // holds the main loop; a confirm that arrives meanwhile waits in the handshake.
  auto body = [&drag, &shell, &handshake, generation, window = std::move(window), request]() mutable {
    run_guarded("drag_wait_thread", [&] {
      DragFiles files;
      try {
        files = drag.make_files ? drag.make_files(request) : DragFiles{{request.path}, std::nullopt};
      } catch (...) {
        // drag_wait will not run for this drag, so the state has to go back to idle here.
        handshake.finish(generation);
        throw;
      }
      DragJob job{std::move(window), std::move(files.paths), std::move(files.temporary)};
      drag_wait(
          drag, generation, std::move(job),
          [&drag, &shell](DragJob ready) {
            shell.post_to_main(
                [&drag, &shell, ready = std::move(ready)]() mutable { start_native_drag(drag, shell, std::move(ready)); });
          },
          WaitClock::real());
    });
  };
  launch(drag.launch_waiter, std::move(body));
}

}  // namespace zv
