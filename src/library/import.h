#pragma once
// Importing dropped files into a library folder: sounds (and anything else) are copied, videos
// become 16-bit WAV files of their sound track. A file already present with the same content is
// "same" and not copied again; another file of that name gets "{stem} ({n}).{ext}". Files written
// by imports of this run can be deleted again by undo, and only those. A file that cannot be
// copied or converted counts as failed, and the log says why.
//
// Threads: the import runs on the blocking pool, one at a time (a second answers "busy" at once);
// undo may run on the main thread meanwhile and sees the files of finished imports.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/import_replies.h"
#include "records/result.h"

namespace zv::library {

// Called after each file with its 1-based number and the total.
using ImportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Emits "sfx-import-progress" {done, total} to every window.
void emit_import_progress(std::uint64_t done, std::uint64_t total);

// Errors: "busy", "Эта папка не среди источников", or the text of the failure to create the
// target folder.
Result<ImportReply> sfx_import_worker(const std::vector<std::string>& files, const std::optional<std::string>& section,
                                      const std::optional<std::string>& dest, const ImportProgress& progress);

// Deletes those of `paths` that imports of this run created; answers how many were deleted.
std::uint64_t sfx_import_undo(const std::vector<std::string>& paths);

// Whether two files hold the same bytes.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zv::library
