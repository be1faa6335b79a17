#pragma once
// Moves and copies that never replace what exists at the target. Errors are the operating
// system's, as "<text> (os error N)".

#include <filesystem>

#include "records/result.h"

namespace zv::files {

// Renames without ever replacing: fails (EEXIST) when `to` exists. Where the file system cannot
// refuse a replacement in the rename itself, a hard link and an unlink of `from` do the same.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a regular file to `to`, which must not exist yet (created exclusively, with the source's
// permission bits); a failed copy leaves nothing at `to`.
Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zv::files
