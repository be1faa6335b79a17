/*
 * Keeps a decaying usage score per item and stores the scores in one JSON file. The logging
 * functions load the file, apply the change in memory and save it; the apply functions touch no
 * file, and the time comes in as an argument, so the same input gives the same result. A use adds
 * its configured weight after decay for the days since the last use, while an impression scales
 * the score slightly and adds a configured amount.
 */
#include "library/usage_stats_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "library/store_files.h"
#include "core/data_dirs.h"
#include "core/log.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

constexpr double kMaxScore = 10000.0;
constexpr double kImpressionKeep = 0.97;

Result<SfxStatsDB> parse_stats(std::string_view text) { return rec::from_bytes<SfxStatsDB>(text); }

}  // namespace

std::optional<fs::path> stats_path() {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "sfx_stats.json";
}

SfxStatsDB load_sfx_stats(const fs::path& file) {
  const std::string text = read_store_file(file).value_or(std::string());
  auto parsed = parse_stats(text);
  if (!parsed) return SfxStatsDB{};
  return std::move(parsed).value();
}

SfxStatsDB load_sfx_stats() {
  const auto file = stats_path();
  return file ? load_sfx_stats(*file) : SfxStatsDB{};
}

void save_sfx_stats(const fs::path& file, const SfxStatsDB& db) {
  // The user's usage history: a save that fails is worth a line, since nobody waits for an answer.
  const Status saved =
      replace_store_file(file, rec::to_text(db), [](std::string_view text) { return parse_stats(text).ok(); });
  if (!saved) log_line(file.filename().string() + " not saved: " + saved.error());
}

void save_sfx_stats(const SfxStatsDB& db) {
  if (const auto file = stats_path()) save_sfx_stats(*file, db);
}

void apply_sfx_event(SfxStatsDB& db, const SfxEvent& event, std::uint64_t now_s) {
  // An item renamed by a newer version keeps the usage gathered under its old key.
  if (!db.stats.empty() && !db.stats.contains(event.filename) && event.legacy) {
    const auto old = db.stats.find(*event.legacy);
    // A copy, not a move: the old entry stays. Only an entry typed "sound" passes its score on.
    if (old != db.stats.end() && old->second.type == "sound") {
      db.stats[event.filename] = SfxStatEntry{old->second.score, old->second.last_used, "sound"};
    }
  }
  const double weight = db.ai_config.weight_of(event.event_type);
  const double decay_days = db.ai_config.effective_decay_days();
  const std::string kind = event.item_type.value_or("sound");

  // A new entry starts with last_used at now, so it skips the decay and ends at its weight, within
  // the limit.
  SfxStatEntry& entry = db.stats.try_emplace(event.filename, SfxStatEntry{0.0, now_s, kind}).first->second;
  if (entry.type == "sound" && kind != "sound") entry.type = kind;
  // Also keeps the unsigned subtraction from wrapping when the clock has gone back. With
  // decay_days at 30, a score of 10 unused for 30 days becomes 10 * e^-1, about 3.68, before the
  // weight is added.
  if (entry.last_used != 0 && entry.last_used < now_s) {
    const double days = static_cast<double>(now_s - entry.last_used) / 86400.0;
    entry.score *= std::exp(-days / decay_days);
  }
  const double raised = entry.score + weight;
  // NaN is tested first because std::min(NaN, limit) would return the NaN.
  entry.score = std::isnan(raised) ? kMaxScore : std::min(raised, kMaxScore);
  entry.last_used = now_s;
}

bool apply_sfx_impressions(SfxStatsDB& db, const std::vector<std::string>& names) {
  bool matched = false;
  for (const std::string& name : names) {
    const auto it = db.stats.find(name);
    if (it == db.stats.end()) continue;
    // With impression at -0.1, a score of 10 becomes 9.7 - 0.1 = 9.6. last_used stays as it was,
    // and a name listed twice is applied twice.
    const double kept = it->second.score * kImpressionKeep + db.ai_config.impression;
    it->second.score = std::isnan(kept) ? 0.0 : std::max(kept, 0.0);
    matched = true;
  }
  return matched;
}

void log_sfx_event(const fs::path& file, const SfxEvent& event, std::uint64_t now_s) {
  SfxStatsDB db = load_sfx_stats(file);
  apply_sfx_event(db, event, now_s);
  save_sfx_stats(file, db);
}

void log_sfx_impressions(const fs::path& file, const std::vector<std::string>& names) {
  if (names.empty()) return;
  SfxStatsDB db = load_sfx_stats(file);
  if (db.stats.empty()) return;
  if (apply_sfx_impressions(db, names)) save_sfx_stats(file, db);
}

std::uint64_t unix_now_s() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace zv::library
