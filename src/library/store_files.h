#pragma once
// How the library's own stores are read and replaced. A store is read only when it is a regular
// file within its size bound, so a FIFO, a device or a runaway file in its place gives the
// store's defaults at once. It is replaced through a temporary sibling and a rename, one save at
// a time in this process, owner-only, and never over a file that no longer reads without keeping
// it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "records/result.h"

namespace zv::library {

// About ten times what the largest store of a library of 100,000 sounds takes, and still a size
// that is read in a moment.
inline constexpr std::uint64_t kMaxStoreBytes = 128ull * 1024 * 1024;

// Whether the text of a store's file still reads as that store.
using StoreCheck = std::function<bool(std::string_view text)>;

// The text of a store's file, when it is a regular file within the bound; else the reason.
Result<std::string> read_store_file(const std::filesystem::path& file, std::uint64_t max_bytes = kMaxStoreBytes);

// Writes `text` to "<file>.tmp" (owner-only), flushes it and renames it over `file`; the folder is
// made owner-only when it has to be created. When something stands at `file` that the store's
// load refuses (read_store_file within `max_bytes`, then `still_reads`: a text that no longer
// reads, a file beyond the bound, something that is not a regular file), it is first renamed to
// "<file>.bad" with a log line, so a damaged store can still be recovered by hand; an empty file
// is simply replaced. The error is the file system's text.
Status replace_store_file(const std::filesystem::path& file, std::string_view text, const StoreCheck& still_reads,
                          std::uint64_t max_bytes = kMaxStoreBytes);

}  // namespace zv::library
