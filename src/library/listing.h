#pragma once
// The sound list of one library section: cloud files from the section's manifest, then the
// sounds of its folders, with usage statistics, durations, trims and the split-folder rule, in
// name or usage order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/cloud_manifest.h"
#include "library/duration_scan.h"
#include "records/sound_entry.h"

namespace zv::library {

using zv::CloudInfo;
using zv::SoundEntry;

// Files at or above this duration in split folders belong to music, the others to sounds.
inline constexpr double kSplitMusicSeconds = 30.0;

struct ListingOptions {
  ManifestOptions manifest;                  // the cloud refresh
  ProbeFn probe;                             // empty: audio::probe_audio
  std::function<std::uint64_t()> now_s;      // empty: the system clock
  std::shared_ptr<ListingMemory> memory;     // null: the cache read on every call, no walk kept
};

// The section's list. Never fails: whatever cannot be read is left out or counts as empty.
// Writes only the durations cache, and only after probing split-folder files.
std::vector<SoundEntry> sfx_library_scan(bool music, bool ai_enabled, const ListingOptions& options = {});

}  // namespace zv::library
