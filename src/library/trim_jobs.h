#pragma once
// Trimming jobs over the trim store: one sound on demand, a whole library folder on up to four
// worker threads with throttled progress, and the small revert and status operations.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/silence_trim.h"
#include "records/json.h"
#include "records/result.h"
#include "records/trim_replies.h"
#include "records/trims.h"

namespace zv::library {

// What a job needs from outside; every member left empty takes the real thing.
struct TrimJobEnv {
  std::function<std::chrono::steady_clock::time_point()> now;   // the progress clock
  std::function<void(const json::Value&)> emit_progress;         // "sfx-trim-progress" to all windows
  std::function<TrimEntry(const std::filesystem::path& source, const std::filesystem::path& out,
                          const RetryTarget& retry)>
      trim;                                                      // trim_silence_write
  unsigned workers = 0;                                          // 0: min(cores, 4), 2 when unknown
  std::function<std::vector<std::string>()> sfx_paths;           // the settings' sfx_paths
  std::function<std::filesystem::path()> export_dir;             // the library's export folder
};

// The trim answer of one sound: {path (only with a copy), lead, tail, dur}.
json::Value trim_answer_json(const TrimEntry& e);

// The whole folder, answering its counts (TrimCounts): "busy" while another folder job runs,
// "Папка не найдена", or the store's save error. Sounds unchanged since their last trim are not
// decoded again.
Result<TrimCounts> sfx_trim_job(std::string folder, const TrimJobEnv& env = {});

// One sound; waits for a running folder job. "Файл не найден", "не удалось прочитать звук" or the
// store's save error.
Result<TrimEntry> sfx_trim_file(const std::string& path, const TrimJobEnv& env = {});

// The folder (and the folders and sounds inside it) is no longer trimmed as a whole.
Status sfx_trim_revert(const std::string& folder);

// One sound of a trimmed folder is no longer trimmed; a sound trimmed alone leaves `files`.
Status sfx_trim_revert_file(const std::string& path);

// What is trimmed (TrimStatus).
TrimStatus sfx_trim_status(const TrimJobEnv& env = {});

}  // namespace zv::library
