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
constexpr long long kGiveUpAfterWholeSeconds = 9;

void remove_quietly(const std::optional<std::filesystem::path>& path) {
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}

DragFileMaker& file_maker() {
  static DragFileMaker maker;
  return maker;
}

DragWaiterLauncher& waiter_launcher() {
  static DragWaiterLauncher launcher;
  return launcher;
}

// The 32 x 32 picture under the pointer (ui/assets/drag.png); empty lets the shell draw its own.
std::string drag_image() {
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
  state_ = pending;
  return ++generation_;
}

void DragHandshake::confirm() {
  std::lock_guard lock(mutex_);
  if (state_ == pending) state_ = confirmed;
}

void DragHandshake::cancel() {
  std::lock_guard lock(mutex_);
  state_ = cancelled;
}

std::uint8_t DragHandshake::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint64_t DragHandshake::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

DragHandshake::Check DragHandshake::check(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return Check::superseded;
  if (state_ == confirmed) return Check::start;
  if (state_ == cancelled) return Check::cancel;
  return Check::wait;
}

void DragHandshake::finish(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation == generation_) state_ = idle_state;
}

DragHandshake& drag_handshake() {
  static DragHandshake handshake;
  return handshake;
}

std::atomic<std::uint64_t>& last_drag_end_ms() {
  static std::atomic<std::uint64_t> ms{0};
  return ms;
}

std::uint64_t unix_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

WaitClock WaitClock::real() {
  return {[] { return std::chrono::steady_clock::now(); }, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

WaitEnd drag_wait(DragHandshake& handshake, std::uint64_t generation, DragJob job,
                  const std::function<void(DragJob)>& start, const WaitClock& clock) {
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
    drag_out_active().store(true);
    start(std::move(job));
  } else {
    remove_quietly(job.temporary);
  }
  handshake.finish(generation);
  return end;
}

void start_native_drag(platform::Shell& shell, DragJob job) {
  Status started = error("the window is gone");
  if (job.window) {
    auto temporary = job.temporary;
    started = shell.start_file_drag(*job.window, job.paths, drag_image(),
                                    [temporary](bool dropped) { on_drag_done(temporary, dropped); });
  }
  if (started) return;
  std::fputs(fmt::format(">>> DRAG ERROR: {}\n", started.error()).c_str(), stdout);
  std::fflush(stdout);
  drag_out_active().store(false);
  remove_quietly(job.temporary);
  emit_all("zv-drag-done", rec::to_value(DragDoneEvent{false}));
}

void on_drag_done(const std::optional<std::filesystem::path>& temporary, bool dropped) {
  last_drag_end_ms().store(unix_now_ms());
  drag_out_active().store(false);
  // After a drop the copy stays: the receiving program refers to it.
  if (!dropped) remove_quietly(temporary);
  emit_all("zv-drag-done", rec::to_value(DragDoneEvent{dropped}));
}

void set_drag_file_maker(DragFileMaker maker) {
  std::lock_guard lock(hooks_mutex());
  file_maker() = std::move(maker);
}

void set_drag_waiter_launcher(DragWaiterLauncher launcher) {
  std::lock_guard lock(hooks_mutex());
  waiter_launcher() = std::move(launcher);
}

void prepare_drag_sequence(platform::Shell& shell, std::shared_ptr<platform::ShellWindow> window,
                           const DragRequest& request) {
  // A source that is not there changes nothing: no pending state, no waiter.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(request.path), ec)) {
    std::fputs(fmt::format(">>> ERROR: Source file not found: {}\n", request.path).c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  DragHandshake& handshake = drag_handshake();
  const std::uint64_t generation = handshake.prepare();
  DragFileMaker maker;
  DragWaiterLauncher launcher;
  {
    std::lock_guard lock(hooks_mutex());
    maker = file_maker();
    launcher = waiter_launcher();
  }
  // The files are made on the waiter's own thread, so a long cut (or the ffmpeg fallback) never
  // holds the main loop; a confirm that arrives meanwhile waits in the handshake.
  auto body = [&shell, &handshake, generation, window = std::move(window), request, maker = std::move(maker)]() mutable {
    run_guarded("drag_wait_thread", [&] {
      DragFiles files;
      try {
        files = maker ? maker(request) : DragFiles{{request.path}, std::nullopt};
      } catch (...) {
        handshake.finish(generation);
        throw;
      }
      DragJob job{std::move(window), std::move(files.paths), std::move(files.temporary)};
      drag_wait(
          handshake, generation, std::move(job),
          [&shell](DragJob ready) {
            shell.post_to_main([&shell, ready = std::move(ready)]() mutable { start_native_drag(shell, std::move(ready)); });
          },
          WaitClock::real());
    });
  };
  if (launcher) launcher(std::move(body));
  else std::thread(std::move(body)).detach();
}

}  // namespace zv
