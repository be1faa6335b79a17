/*
 * Collects usage events in an in-memory queue behind one mutex until the flush empties it, and
 * keeps the run's start time.
 */
#include "core/usage_events.h"

#include <atomic>
#include <mutex>

#include "core/settings_store.h"
#include "records/text.h"

namespace zv {

namespace {

std::mutex g_queue_mutex;
std::vector<UsageEvent> g_queue;

std::atomic<bool> g_start_set{false};
std::chrono::steady_clock::time_point g_start;

}  // namespace

void push_usage_event(std::string_view name, std::string_view detail) {
  if (!load_config().telemetry_enabled) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // A clock set before 1970 gives a negative count, which is stored as 0 rather than wrapping to a
  // huge unsigned value.
  UsageEvent e{std::string(name), first_characters(detail, 255), secs > 0 ? static_cast<std::uint64_t>(secs) : 0};
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(e));
}

std::vector<UsageEvent> queued_usage_events() {
  std::lock_guard lock(g_queue_mutex);
  return g_queue;
}

void final_usage_flush() {
  std::lock_guard lock(g_queue_mutex);
  g_queue.clear();
}

void record_app_start_instant() {
  bool expected = false;
  // Only the first call wins the exchange from false to true, so later calls leave the start time
  // as it was.
  if (g_start_set.compare_exchange_strong(expected, true)) g_start = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point app_start_instant() { return g_start; }

}  // namespace zv
