/*
 * Joins the clock's milliseconds to an atomic counter, so threads creating jobs at once need no
 * lock.
 */
#include "linkdl/job_ids.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>

namespace zv::linkdl {

namespace {
std::atomic<std::uint64_t> job_counter{0};
}

std::string new_job_id(std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::uint64_t n = job_counter.fetch_add(1) % 4096;
  // At 1000 ms with the counter at 5 the id is "3e8005"; a time before 1970 counts as 0.
  return fmt::format("{:x}{:03x}", ms > 0 ? static_cast<std::uint64_t>(ms) : 0, n);
}

}  // namespace zv::linkdl
