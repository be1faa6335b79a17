/*
 * Hands tasks to an installed runner, or runs them on the calling thread while there is none; a
 * waiting call runs its task directly when already on the marked thread or when none is marked.
 */
#include "platform/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zv::platform {

namespace {
std::mutex g_mutex;
MainThreadRunner g_runner;
std::atomic<bool> g_marked{false};
std::thread::id g_main_id;
}  // namespace

void set_main_thread_runner(MainThreadRunner runner) {
  std::lock_guard lock(g_mutex);
  g_runner = std::move(runner);
}

void mark_main_thread() {
  std::lock_guard lock(g_mutex);
  g_main_id = std::this_thread::get_id();
  g_marked = true;
}

bool on_main_thread() {
  if (!g_marked.load()) return true;
  std::lock_guard lock(g_mutex);
  return g_main_id == std::this_thread::get_id();
}

void post_to_main_thread(std::function<void()> task) {
  MainThreadRunner runner;
  {
    std::lock_guard lock(g_mutex);
    // Copied so that the runner is called without the lock; a task it runs at once may call back
    // into these functions.
    runner = g_runner;
  }
  if (runner) runner(std::move(task));
  else task();
}

bool run_on_main_thread(std::function<void()> task, std::chrono::milliseconds timeout) {
  if (on_main_thread()) {
    task();
    return true;
  }
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the queued task, which may still finish after a timeout has ended this call.
  auto state = std::make_shared<Done>();
  post_to_main_thread([state, task = std::move(task)] {
    task();
    std::lock_guard lock(state->m);
    state->done = true;
    state->cv.notify_all();
  });
  std::unique_lock lock(state->m);
  return state->cv.wait_for(lock, timeout, [&] { return state->done; });
}

}  // namespace zv::platform
