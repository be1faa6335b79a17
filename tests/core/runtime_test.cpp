#include "core/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/panic.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, SpawnRunsOnAWorkerAndBlockingOnThePool) {
  Runtime rt(2, 4);
  std::promise<bool> on_worker;
  rt.spawn([&] { on_worker.set_value(rt.on_worker_thread()); });
  EXPECT_TRUE(on_worker.get_future().get());
  std::promise<bool> on_pool;
  rt.spawn_blocking([&] { on_pool.set_value(rt.on_worker_thread()); });
  EXPECT_FALSE(on_pool.get_future().get());
  std::promise<bool> back;
  rt.spawn_blocking_then([] {}, [&] { back.set_value(rt.on_worker_thread()); });
  EXPECT_TRUE(back.get_future().get());
}

TEST(Runtime, BlockingPoolGrowsUpToItsLimit) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, peak = 0, done = 0;
  std::promise<void> release;
  auto released = release.get_future().share();
  BlockingPool pool(3, 200ms);  // after the state above: its threads are joined before it goes
  for (int i = 0; i < 6; ++i) {
    pool.post([&] {
      {
        std::lock_guard lock(mutex);
        peak = std::max(peak, ++running);
        changed.notify_all();
      }
      released.wait();
      std::lock_guard lock(mutex);
      --running;
      ++done;
      changed.notify_all();
    });
  }
  // Three jobs run at once and hold their threads; the other three wait for one of them.
  bool three_running = false;
  {
    std::unique_lock lock(mutex);
    three_running = changed.wait_for(lock, 10s, [&] { return running >= 3; });
  }
  EXPECT_TRUE(three_running);
  EXPECT_EQ(pool.thread_count(), 3u);
  release.set_value();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return done == 6; }));
  EXPECT_EQ(peak, 3);
}

TEST(Runtime, IdleThreadsLeave) {
  BlockingPool pool(4, 20ms);
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  ran.get_future().wait();
  // No event marks a thread's end: look until it has gone, for 10 s at most.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pool.thread_count() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(Runtime, AJobThatThrowsIsLoggedAndTheWorkersGoOn) {
  // One worker and one pool thread: the job after a throwing one runs on the same thread, after
  // the throw was logged.
  Runtime rt(1, 1);
  rt.spawn([] { throw std::runtime_error("worker boom"); });
  std::promise<void> worker_after;
  rt.spawn([&] { worker_after.set_value(); });
  ASSERT_EQ(worker_after.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(last_panic_of_run(), "!!! PANIC: panicked at async task:\nworker boom");

  rt.spawn_blocking([] { throw std::runtime_error("pool boom"); });
  std::promise<void> pool_after;
  rt.spawn_blocking([&] { pool_after.set_value(); });
  ASSERT_EQ(pool_after.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(last_panic_of_run(), "!!! PANIC: panicked at blocking pool job:\npool boom");
}

TEST(Panic, RunGuardedReturnsTheDescription) {
  EXPECT_FALSE(run_guarded("x", [] {}));
  EXPECT_EQ(run_guarded("x", [] { throw std::runtime_error("bad"); }), "bad");
  EXPECT_EQ(run_guarded("x", [] { throw 42; }), "non-standard exception");
  EXPECT_EQ(last_panic_of_run(), "!!! PANIC: panicked at x:\nnon-standard exception");
}

}  // namespace
}  // namespace zv
