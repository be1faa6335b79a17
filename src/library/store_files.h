#pragma once
// How the library's own stores are replaced: through a temporary sibling and a rename, one save
// at a time in this process, and never over a file that no longer reads without keeping it.

#include <filesystem>
#include <functional>
#include <string_view>

#include "records/result.h"

namespace zv::library {

// Whether the text of a store's file still reads as that store.
using StoreCheck = std::function<bool(std::string_view text)>;

// Writes `text` to "<file>.tmp", flushes it and renames it over `file`. When `file` exists, is
// not empty and fails `still_reads`, it is first renamed to "<file>.bad" (with a log line), so a
// damaged store can still be recovered by hand. The error is the file system's text.
Status replace_store_file(const std::filesystem::path& file, std::string_view text, const StoreCheck& still_reads);

}  // namespace zv::library
