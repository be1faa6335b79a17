#pragma once
// What every store does with a file it could not read: it is kept as "<file>.bad" beside the
// defaults written next, with a log line, so the user's data is never silently lost.

#include <filesystem>

namespace zv {

// Renames `file` to "<file>.bad" (replacing an older one) and logs "NAME не прочитался, сохранён
// как NAME.bad"; nothing when there is no such file or the rename fails.
void keep_rejected_store(const std::filesystem::path& file);

}  // namespace zv
