#pragma once
// Ids of download jobs: the milliseconds since 1970 in lower-case hex, then a process-wide counter
// modulo 4096 as three hex digits, so jobs made in one millisecond (start and retry share the
// counter) still differ.
//
// Threads: any.

#include <chrono>
#include <string>

namespace zv::linkdl {

std::string new_job_id(std::chrono::system_clock::time_point now);

}  // namespace zv::linkdl
