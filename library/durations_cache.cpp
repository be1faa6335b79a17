#include "library/durations_cache.h"

#include <cmath>
#include <mutex>

#include "main/data_dirs.h"
#include "main/log.h"
#include "records/files.h"
#include "records/json_cursor.h"

namespace zv::library {

namespace {

// The listing and the duration scan both write sfx_durs.json.tmp; one writer at a time, so
// two writes never interleave in that file.
std::mutex& writers_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::uint64_t> whole_unsigned(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  return std::nullopt;  // negative, fractional, or not a number
}

std::filesystem::path tmp_sibling(const std::filesystem::path& file) {
  std::filesystem::path tmp = file;
  tmp.replace_extension("json.tmp");
  return tmp;
}

}  // namespace

std::optional<std::filesystem::path> durations_path() {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "sfx_durs.json";
}

std::optional<DurationCache> parse_durations(std::string_view text) {
  json::Cursor c(text);
  const auto open = c.skip_space();
  if (!open || *open != '{') return std::nullopt;
  c.eat();
  DurationCache cache;
  bool first = true, more = false;
  std::string key;
  json::Value value;
  for (;;) {
    if (!c.next_key(first, key, more)) return std::nullopt;
    if (!more) break;
    if (!c.object_colon() || !c.parse_value(value)) return std::nullopt;
    if (!value.is_array() || value.size() != 3) return std::nullopt;
    const auto size = whole_unsigned(value[0]);
    const auto mtime = whole_unsigned(value[1]);
    if (!size || !mtime) return std::nullopt;
    if (value[2].is_null()) {
      // A duration the writer could not render: that file only is measured again.
      cache.erase(key);
      continue;
    }
    if (!value[2].is_number()) return std::nullopt;
    cache[key] = DurationCacheEntry{*size, *mtime, value[2].get<double>()};
  }
  if (!c.end_object() || !c.end()) return std::nullopt;
  return cache;
}

DurationCache load_durations(const std::filesystem::path& file) {
  auto text = files::read_file(file);
  if (!text) return {};
  auto cache = parse_durations(*text);
  if (cache) return std::move(*cache);
  // Keep the unreadable file for the user before a writer replaces it.
  const std::filesystem::path bad = std::filesystem::path(file).concat(".bad");
  if (files::write_file(bad, *text)) log_line("sfx_durs.json is unreadable; kept as " + bad.string());
  return {};
}

DurationCache load_durations() {
  const auto file = durations_path();
  if (!file) return {};
  return load_durations(*file);
}

void save_durations(const DurationCache& cache, const std::filesystem::path& file) {
  std::lock_guard lock(writers_lock());
  // A duration that is not a finite number is stored as a failed probe (0), never as null.
  DurationCache finite;
  const DurationCache* out = &cache;
  for (const auto& [key, e] : cache) {
    if (!std::isfinite(e.duration_s)) {
      finite = cache;
      for (auto& [k, f] : finite)
        if (!std::isfinite(f.duration_s)) f.duration_s = 0;
      out = &finite;
      break;
    }
  }
  (void)files::write_file_atomic(file, json::durations_json(*out), tmp_sibling(file));
}

void save_durations(const DurationCache& cache) {
  const auto file = durations_path();
  if (!file) return;
  save_durations(cache, *file);
}

}  // namespace zv::library
