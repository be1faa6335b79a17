#pragma once
// The sound list of one library section: cloud files from the section's manifest, then the
// sounds of its folders, with usage statistics, durations, trims and the split-folder rule, in
// name or usage order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/cloud_manifest.h"
#include "library/duration_scan.h"
#include "records/json.h"
#include "records/trims.h"

namespace zv::library {

// The catalogue data of a cloud file.
struct LibraryCloudInfo {
  std::string file;
  std::string url;
  std::string folder;
  double dur = 0;
  std::string peaks;
  std::string genres;
  bool cached = false;  // the local copy exists
  std::vector<std::string> moods;
  double bpm = 0;
  std::uint8_t energy = 0;
  std::string descr;
  std::string kind;  // "sfx" in the sound-effects section, "" in music
  std::string src;
  std::string en;
};

// One listed file.
struct LibraryEntry {
  std::string name;
  std::string path;
  std::string ext;
  double score = 0;
  std::uint64_t last_used = 0;
  std::string rel;
  std::string sub;
  std::optional<LibraryCloudInfo> cloud;
  std::optional<TrimInfo> trim;
  std::uint64_t added = 0;  // s since 1970: creation, else modification time
  double dur = 0;           // s; 0 when unknown
};

// Files at or above this duration in split folders belong to music, the others to sounds.
inline constexpr double kSplitMusicSeconds = 30.0;

struct ListingOptions {
  ManifestOptions manifest;                  // the cloud refresh
  ProbeFn probe;                             // empty: audio::probe_audio
  std::function<std::uint64_t()> now_s;      // empty: the system clock
};

// The section's list. Never fails: whatever cannot be read is left out or counts as empty.
// Writes only the durations cache, and only after probing split-folder files.
std::vector<LibraryEntry> sfx_library_scan(bool music, bool ai_enabled, const ListingOptions& options = {});

// The reply form: one object per entry, keys in field order, `cloud` and `trim` only when present.
json::Value library_entries_json(const std::vector<LibraryEntry>& entries);

// The same reply written straight as compact JSON text, byte for byte what
// json::to_json_text(library_entries_json(entries)) gives, without building the value.
std::string library_entries_json_text(const std::vector<LibraryEntry>& entries);
void append_library_entry_json(std::string& out, const LibraryEntry& e);

}  // namespace zv::library
