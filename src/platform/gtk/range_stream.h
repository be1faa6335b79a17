#pragma once
// An input stream over one byte range of an open file. WebKit reads scheme answers through
// g_input_stream_read_async, which for this stream runs each read on GIO's worker threads, so a
// large file never blocks the main loop and is never held in memory whole.

#include <cstdint>

typedef struct _GInputStream GInputStream;

namespace zv::platform::gtk {

// Takes ownership of `fd` (closed with the stream); reads `length` bytes from `offset`, fewer
// when the file is shorter. Returns a new reference.
GInputStream* new_file_range_stream(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace zv::platform::gtk
