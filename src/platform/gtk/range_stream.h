#pragma once
// An input stream over one byte range of an open file. WebKit reads scheme answers through
// g_input_stream_read_async in small pieces; this stream reads the file in large pieces on GIO's
// worker threads and answers the small reads from what it holds, so a large file costs few file
// reads and thread trips, never blocks the main loop and is never held in memory whole.

#include <cstddef>
#include <cstdint>

typedef struct _GInputStream GInputStream;

namespace zv::platform::gtk {

// The size of one read from the file.
inline constexpr std::size_t kFileReadBytes = 256 * 1024;

// Takes ownership of `fd` (closed with the stream); reads `length` bytes from `offset`, fewer
// when the file is shorter. Returns a new reference.
GInputStream* new_file_range_stream(int fd, std::uint64_t offset, std::uint64_t length);

// How many reads the stream has made from its file so far.
std::uint64_t file_range_stream_reads(GInputStream* stream);

}  // namespace zv::platform::gtk
