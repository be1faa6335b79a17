#pragma once
// What music fitting sends to the pages.

#include <optional>
#include <string>

#include "records/record.h"

namespace zv {

// The payload of "music-progress": the job (project) id, its stage, the fraction done in the
// stage (null when it is not a finite number) and an empty text.
struct MusicProgress {
  std::string id;
  std::string stage;
  std::optional<double> pct;
  std::string text;

  static const rec::Schema<MusicProgress>& schema();
};

}  // namespace zv
