#pragma once
// Locks that remember a holder which ended abnormally. A guard destroyed while an exception
// unwinds through it (more uncaught exceptions than when it took the lock) marks its mutex
// poisoned before releasing it; the lock stays usable, and callers whose rules differ for a lock
// left behind that way ask `poisoned()`. Guards made inside a destructor that runs during
// unwinding, and left normally, do not count as failed.
//
//   PoisonSharedMutex tools;
//   { PoisonSharedGuard run(tools); ... }                   // shared holders
//   PoisonGuard swap(tools, std::try_to_lock);              // exclusive, without waiting
//   if (swap.owns_lock() && !tools.poisoned()) ...
//
// Threads: any thread, as the wrapped std::mutex or std::shared_mutex allows.

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>

namespace zv {

template <class Mutex>
class Poisoning {
 public:
  Poisoning() = default;
  Poisoning(const Poisoning&) = delete;
  Poisoning& operator=(const Poisoning&) = delete;

  // Lockable, for std::lock_guard and std::unique_lock too (which never poison).
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  void lock_shared()
    requires requires(Mutex& m) { m.lock_shared(); }
  {
    mutex_.lock_shared();
  }
  bool try_lock_shared()
    requires requires(Mutex& m) { m.try_lock_shared(); }
  {
    return mutex_.try_lock_shared();
  }
  void unlock_shared()
    requires requires(Mutex& m) { m.unlock_shared(); }
  {
    mutex_.unlock_shared();
  }

  // Whether a guard was ever destroyed by unwinding while it held the lock.
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }
  void mark_poisoned() { poisoned_.store(true, std::memory_order_release); }

 private:
  Mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

using PoisonMutex = Poisoning<std::mutex>;
using PoisonSharedMutex = Poisoning<std::shared_mutex>;

namespace detail {

// Shared by both guards: `Shared` says which side of the mutex they hold.
template <class Mutex, bool Shared>
class PoisonHold {
 public:
  explicit PoisonHold(Mutex& m) : mutex_(&m), exceptions_(std::uncaught_exceptions()) {
    if constexpr (Shared) m.lock_shared();
    else m.lock();
    owns_ = true;
  }
  PoisonHold(Mutex& m, std::try_to_lock_t) : mutex_(&m), exceptions_(std::uncaught_exceptions()) {
    if constexpr (Shared) owns_ = m.try_lock_shared();
    else owns_ = m.try_lock();
  }
  PoisonHold(const PoisonHold&) = delete;
  PoisonHold& operator=(const PoisonHold&) = delete;
  ~PoisonHold() { release(); }

  bool owns_lock() const { return owns_; }
  explicit operator bool() const { return owns_; }

  // Releases early; a release by unwinding marks the mutex as a destructor would.
  void release() {
    if (!owns_) return;
    owns_ = false;
    if (std::uncaught_exceptions() > exceptions_) mutex_->mark_poisoned();
    if constexpr (Shared) mutex_->unlock_shared();
    else mutex_->unlock();
  }

 private:
  Mutex* mutex_;
  int exceptions_;
  bool owns_ = false;
};

}  // namespace detail

// Exclusive hold of a PoisonMutex or PoisonSharedMutex.
template <class Mutex>
class PoisonGuard : public detail::PoisonHold<Mutex, false> {
  using detail::PoisonHold<Mutex, false>::PoisonHold;
};
template <class Mutex>
PoisonGuard(Mutex&) -> PoisonGuard<Mutex>;
template <class Mutex>
PoisonGuard(Mutex&, std::try_to_lock_t) -> PoisonGuard<Mutex>;

// Shared hold of a PoisonSharedMutex.
class PoisonSharedGuard : public detail::PoisonHold<PoisonSharedMutex, true> {
  using detail::PoisonHold<PoisonSharedMutex, true>::PoisonHold;
};

}  // namespace zv
