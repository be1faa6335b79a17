/*
 * Hands out process-wide unique numbers and time stamps from two atomics, without a lock.
 */
#include "core/process_unique.h"

#include <atomic>
#include <chrono>

namespace zv {

namespace {
std::atomic<std::uint64_t> g_last_number{0};
std::atomic<std::uint64_t> g_last_stamp{0};
}  // namespace

std::uint64_t next_unique_number() { return g_last_number.fetch_add(1) + 1; }

std::uint64_t unique_stamp_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const std::uint64_t want = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
  std::uint64_t prev = g_last_stamp.load();
  while (true) {
    // With prev 100 and a clock at 90, next is 101. A failed exchange reloads prev, so the retry
    // stays above another thread's stamp.
    const std::uint64_t next = want > prev ? want : prev + 1;
    if (g_last_stamp.compare_exchange_weak(prev, next)) return next;
  }
}

}  // namespace zv
