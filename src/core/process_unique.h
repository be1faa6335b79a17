#pragma once
// Numbers and time stamps that no two calls in this process share, for the names of private
// temporary files and one-shot scripts. Their cells are process-wide on purpose: uniqueness is a
// property of the process, whichever subsystem asks. Any thread.

#include <cstdint>

namespace zv {

// 1, 2, 3, ... across every caller.
std::uint64_t next_unique_number();

// Nanoseconds since 1970, strictly increasing within the process even when the clock repeats
// itself or steps back.
std::uint64_t unique_stamp_ns();

}  // namespace zv
