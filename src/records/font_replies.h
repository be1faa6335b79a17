#pragma once
// What the Fonts section's commands answer and emit: the install's reply and its progress event.

#include <cstdint>
#include <string>

#include "records/record.h"

namespace zv {

// {ok, files, resolve_running, resolve_live}
struct FontsInstallReply {
  bool ok = true;
  std::uint64_t files = 0;
  bool resolve_running = false;  // Resolve runs, but loading the fonts into it failed
  bool resolve_live = false;     // the bridge reported the fonts loaded

  static const rec::Schema<FontsInstallReply>& schema();
};

// "fonts-progress": {id, done, total}, and `end` true in the last one only.
struct FontsProgress {
  std::string id;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool end = false;

  static const rec::Schema<FontsProgress>& schema();
};

}  // namespace zv
