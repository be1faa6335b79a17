#pragma once
// The download cache fonts_cache: a trim that keeps it near 200 MiB once it passes 250 MiB,
// oldest files first, and the clear the user asks for. Both look only at the regular files
// directly inside the folder; sub-folders and links are neither counted nor deleted.
//
// Threads: blocking; neither takes a lock (files are replaced atomically by their writers).

#include <cstdint>
#include <filesystem>

#include "fonts/fonts_state.h"

namespace zv::fonts {

inline constexpr std::uint64_t kCacheTrimAbove = 262144000;  // 250 MiB
inline constexpr std::uint64_t kCacheTrimTo = 209715200;     // 200 MiB

// Deletes the oldest files (by modification time, ties in listing order) until the total is at
// most kCacheTrimTo, when it was above kCacheTrimAbove. A file that cannot be deleted is skipped.
void trim_fonts_cache_job(const std::filesystem::path& folder);

// Starts the trim on the blocking pool without waiting for it.
void start_fonts_cache_trim(const std::filesystem::path& folder);

// Deletes every top-level regular file; the bytes of the files deleted.
std::uint64_t clear_fonts_cache_job(const std::filesystem::path& folder);

}  // namespace zv::fonts
