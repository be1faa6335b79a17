#pragma once
// Usage events: queued while telemetry is allowed (name, detail cut to 255 characters, time).
// Their upload to the service belongs to the analytics sender; until it is part of the program,
// the queue only collects (and the quit flush drops) them.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct UsageEvent {
  std::string name;
  std::string detail;
  std::uint64_t time_s = 0;  // seconds since 1970
};

void push_usage_event(std::string_view name, std::string_view detail);
std::vector<UsageEvent> queued_usage_events();
// The quit-time flush: returns when done.
void final_usage_flush();

// When the run started (set once by the setup hook; the minute loop reads it).
void record_app_start_instant();
std::chrono::steady_clock::time_point app_start_instant();

}  // namespace zv
