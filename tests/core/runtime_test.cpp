#include "core/runtime.h"

#include <atomic>
#include <future>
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
  BlockingPool pool(3, 200ms);
  std::atomic<int> running{0}, peak{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i) {
    pool.post([&] {
      const int now = ++running;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      released.wait();
      --running;
      ++done;
    });
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pool.thread_count(), 3u);
  release.set_value();
  while (done.load() < 6) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(peak.load(), 3);
}

TEST(Runtime, IdleThreadsLeave) {
  BlockingPool pool(4, 20ms);
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  ran.get_future().wait();
  for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(Runtime, AJobThatThrowsIsLoggedAndTheWorkersGoOn) {
  Runtime rt(1, 2);
  rt.spawn([] { throw std::runtime_error("worker boom"); });
  rt.spawn_blocking([] { throw std::runtime_error("pool boom"); });
  std::promise<void> after;
  rt.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
  for (int i = 0; i < 200; ++i) {
    auto last = last_panic_of_run();
    if (last && last->find("pool boom") != std::string::npos) break;
    std::this_thread::sleep_for(5ms);
  }
  auto last = last_panic_of_run();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rfind("!!! PANIC: panicked at ", 0), 0u);
}

TEST(Panic, RunGuardedReturnsTheDescription) {
  EXPECT_FALSE(run_guarded("x", [] {}));
  EXPECT_EQ(run_guarded("x", [] { throw std::runtime_error("bad"); }), "bad");
  EXPECT_EQ(run_guarded("x", [] { throw 42; }), "non-standard exception");
  EXPECT_EQ(last_panic_of_run(), "!!! PANIC: panicked at x:\nnon-standard exception");
}

}  // namespace
}  // namespace zv
