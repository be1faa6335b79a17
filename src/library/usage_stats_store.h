#pragma once
// The usage statistics store (sfx_stats.json in the app data folder) and its score arithmetic.
// Every command loads the whole file, changes it and writes it back; nothing is kept in memory.
// The file is replaced through a temporary sibling and a rename, so a crash or a full disk during
// a save leaves the previous statistics in place.
//
// Threads: any. Saves of one file are serialised inside this process; the last writer wins.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/usage_stats.h"

namespace zv::library {

// sfx_stats.json in the app data folder; none when that folder cannot be determined.
std::optional<std::filesystem::path> stats_path();

// Never fails: a missing, unreadable or malformed file gives no entries and the default weights.
SfxStatsDB load_sfx_stats(const std::filesystem::path& file);
SfxStatsDB load_sfx_stats();
// Writes the whole file (compact JSON); failures are ignored. A file that no longer reads is kept
// as "sfx_stats.json.bad" before it is replaced.
void save_sfx_stats(const std::filesystem::path& file, const SfxStatsDB& db);
void save_sfx_stats(const SfxStatsDB& db);

// One reported use of an item.
struct SfxEvent {
  std::string filename;
  std::string event_type;
  std::optional<std::string> item_type;
  std::optional<std::string> legacy;
};

// The arithmetic on a loaded store; `now_s` in whole seconds since 1970.
void apply_sfx_event(SfxStatsDB& db, const SfxEvent& event, std::uint64_t now_s);
// True when at least one name had an entry (only then is there something to save).
bool apply_sfx_impressions(SfxStatsDB& db, const std::vector<std::string>& names);

// Load, change, save.
void log_sfx_event(const std::filesystem::path& file, const SfxEvent& event, std::uint64_t now_s);
void log_sfx_impressions(const std::filesystem::path& file, const std::vector<std::string>& names);

// Whole seconds since 1970 now, 0 for a clock before 1970.
std::uint64_t unix_now_s();

}  // namespace zv::library
