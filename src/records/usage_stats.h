#pragma once
// Usage statistics of the sound library (sfx_stats.json) and the weights of each kind of use.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "records/record.h"

namespace zv {

// Score added per kind of use, and how fast scores fade.
struct SfxAiWeights {
  double hover = 0;
  double play_short = 0;
  double play_long = 0;
  double drag = 0;
  double favorite = 0;
  double apply = 0;
  double copy = 0;
  double decay_days = 0;  // stored as given; users take 14 for a value <= 0
  double impression = 0;

  // The weights in use when the statistics store holds none.
  static SfxAiWeights defaults() { return {1, 2, 3, 8, 20, 15, 10, 14, 0}; }
  // The weight of a named use; unknown names count 0.
  double weight_of(std::string_view event) const;
  // decay_days, or 14 when it is not greater than 0.
  double effective_decay_days() const { return decay_days > 0 ? decay_days : 14.0; }

  bool operator==(const SfxAiWeights&) const = default;
  static const rec::Schema<SfxAiWeights>& schema();
};

struct SfxStatEntry {
  double score = 0;
  std::uint64_t last_used = 0;  // s since 1970
  std::string type = "sound";   // "sound" or "effect"

  bool operator==(const SfxStatEntry&) const = default;
  static const rec::Schema<SfxStatEntry>& schema();
};

struct SfxStatsDB {
  std::unordered_map<std::string, SfxStatEntry> stats;  // item key -> statistic
  SfxAiWeights ai_config = SfxAiWeights::defaults();

  bool operator==(const SfxStatsDB&) const = default;
  static const rec::Schema<SfxStatsDB>& schema();
};

}  // namespace zv
