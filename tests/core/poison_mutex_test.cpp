/*
 * Checks when a mutex gets marked as poisoned: a guard destroyed by an exception thrown while it
 * held the lock marks it, and the mark stays until cleared without blocking later locking. Two
 * helpers provoke this, one throwing under a guard and one locking from a destructor during
 * unwinding. The shared mutex is tested for marking by both kinds of holder and for exclusion
 * between threads.
 */
#include "core/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace zv {
namespace {

// Holds the lock through `Guard` and fails while holding it.
template <class Guard, class Mutex>
void fail_while_holding(Mutex& m) {
  try {
    Guard hold(m);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// A destructor that takes the lock while another exception unwinds, and leaves normally.
template <class Mutex>
struct TakesTheLockOnUnwind {
  Mutex& m;
  ~TakesTheLockOnUnwind() { PoisonGuard hold(m); }
};

TEST(PoisonMutex, AHolderThatFailsMarksItAndTheLockStaysUsable) {
  PoisonMutex m;
  { PoisonGuard hold(m); }
  EXPECT_FALSE(m.poisoned());
  fail_while_holding<PoisonGuard<PoisonMutex>>(m);
  EXPECT_TRUE(m.poisoned());
  PoisonGuard again(m, std::try_to_lock);
  EXPECT_TRUE(again.owns_lock());
  again.release();
  m.clear_poison();
  EXPECT_FALSE(m.poisoned());
}

TEST(PoisonMutex, OnlyTheGuardThatUnwindsCounts) {
  PoisonMutex m;
  try {
    // The guard in this destructor is created after the unwinding began and ends normally, so an
    // exception merely being in flight must not mark the mutex.
    TakesTheLockOnUnwind<PoisonMutex> unwinding{m};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.poisoned());
  // std::lock_guard never marks it.
  try {
    std::lock_guard hold(m);
    throw std::runtime_error("plain guard");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.poisoned());
}

TEST(PoisonSharedMutex, SharedAndExclusiveHoldersMarkItAlike) {
  PoisonSharedMutex shared_failed;
  fail_while_holding<PoisonSharedGuard>(shared_failed);
  EXPECT_TRUE(shared_failed.poisoned());

  PoisonSharedMutex exclusive_failed;
  fail_while_holding<PoisonGuard<PoisonSharedMutex>>(exclusive_failed);
  EXPECT_TRUE(exclusive_failed.poisoned());
}

TEST(PoisonSharedMutex, AnExclusiveTryFailsWhileAnotherThreadHoldsItShared) {
  PoisonSharedMutex m;
  PoisonSharedGuard reader(m);
  bool got = true;
  // join() comes before got is read, so a plain bool is enough.
  std::thread([&] { got = PoisonGuard(m, std::try_to_lock).owns_lock(); }).join();
  EXPECT_FALSE(got);
  // Here release() unlocks, unlike std::unique_lock::release(), so the next exclusive try
  // succeeds.
  reader.release();
  std::thread([&] { got = PoisonGuard(m, std::try_to_lock).owns_lock(); }).join();
  EXPECT_TRUE(got);
  // Shared holders do not exclude each other.
  PoisonSharedGuard first(m);
  std::thread([&] { got = PoisonSharedGuard(m, std::try_to_lock).owns_lock(); }).join();
  EXPECT_TRUE(got);
  EXPECT_FALSE(m.poisoned());
}

}  // namespace
}  // namespace zv
