#pragma once
// Moves and copies that never replace what exists at the target. Errors are the operating
// system's, as "<text> (os error N)"; `is_exists_error` tells the one for a target that exists.

#include <filesystem>

#include "records/result.h"

namespace zv::files {

// Renames without ever replacing: fails (EEXIST) when `to` exists. Where the file system cannot
// refuse a replacement in the rename itself, a hard link and an unlink of `from` do the same.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a regular file to `to`, which must not exist yet (created exclusively, EEXIST when it
// does), with the source's mode bits whatever the umask; the blocks are shared where the file
// system can. A failed copy leaves nothing at `to`; a FIFO or a device is refused unread.
Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether a move or copy above failed only because its target exists.
bool is_exists_error(const Status& status);

}  // namespace zv::files
