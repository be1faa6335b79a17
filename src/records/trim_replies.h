#pragma once
// What the trim jobs answer: a folder job's counts (sfx_trim_folder), its "sfx-trim-progress"
// event and the trim status (sfx_trim_status). The trim of one sound is TrimInfo (trims.h).

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace zv {

// {total, cut, failed, saved}
struct TrimCounts {
  std::uint64_t total = 0;
  std::uint64_t cut = 0;
  std::uint64_t failed = 0;
  double saved = 0;  // s cut from all copies together

  bool operator==(const TrimCounts&) const = default;
  static const rec::Schema<TrimCounts>& schema();
};

// "sfx-trim-progress": {folder, done, total}
struct TrimProgressEvent {
  std::string folder;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  static const rec::Schema<TrimProgressEvent>& schema();
};

// {folders, off, dir, bytes}: the trimmed folders, the sounds turned off, the folder of copies and
// the bytes the copies named by the store take (missing copies count nothing).
struct TrimStatus {
  std::vector<std::string> folders;
  std::vector<std::string> off;
  std::string dir;
  std::uint64_t bytes = 0;

  static const rec::Schema<TrimStatus>& schema();
};

}  // namespace zv
