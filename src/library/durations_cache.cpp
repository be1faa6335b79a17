#include "library/durations_cache.h"

#include <sys/stat.h>

#include <cmath>
#include <mutex>
#include <variant>

#include "core/data_dirs.h"
#include "core/log.h"
#include "library/store_files.h"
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

// One number at the reader's position (any JSON number form); false when none stands there.
bool read_number(json::Cursor& c, json::Number& out) {
  const auto p = c.skip_space();
  if (!p) return false;
  if (*p == '-') {
    c.eat();
    return c.parse_number(false, out);
  }
  if (*p < '0' || *p > '9') return false;
  return c.parse_number(true, out);
}

// A whole, non-negative number that fits 64 bits, followed by `,`.
bool read_unsigned_then_comma(json::Cursor& c, std::uint64_t& out) {
  json::Number n;
  if (!read_number(c, n)) return false;
  const auto* u = std::get_if<std::uint64_t>(&n);
  if (!u) return false;  // negative, fractional, or out of range
  out = *u;
  const auto p = c.skip_space();
  if (!p || *p != ',') return false;
  c.eat();
  return true;
}

// One cached entry, [size, mtime, duration] with the duration a number or null (`has_duration`
// then false). Any other value makes the whole text unreadable.
bool read_entry(json::Cursor& c, std::uint64_t& size, std::uint64_t& mtime, bool& has_duration, double& duration) {
  auto p = c.skip_space();
  if (!p || *p != '[') return false;
  c.eat();
  if (!read_unsigned_then_comma(c, size) || !read_unsigned_then_comma(c, mtime)) return false;
  p = c.skip_space();
  if (!p) return false;
  if (*p == 'n') {
    c.eat();
    if (!c.parse_ident("ull")) return false;
    has_duration = false;
  } else {
    json::Number n;
    if (!read_number(c, n)) return false;
    has_duration = true;
    if (const auto* u = std::get_if<std::uint64_t>(&n)) duration = static_cast<double>(*u);
    else if (const auto* i = std::get_if<std::int64_t>(&n)) duration = static_cast<double>(*i);
    else duration = std::get<double>(n);
  }
  p = c.skip_space();
  if (!p || *p != ']') return false;  // also a fourth element
  c.eat();
  return true;
}

std::optional<DurationsFileId> file_id(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return DurationsFileId{st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                         static_cast<std::int64_t>(st.st_size)};
}

// A duration that is not a finite number is stored as a failed probe (0), never as null.
void make_finite(DurationCache& cache) {
  for (auto& [key, e] : cache)
    if (!std::isfinite(e.duration_s)) e.duration_s = 0;
}

bool all_finite(const DurationCache& cache) {
  for (const auto& [key, e] : cache)
    if (!std::isfinite(e.duration_s)) return false;
  return true;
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
  // About one entry per 100 bytes of a usual file; fewer rehashes while reading.
  cache.reserve(text.size() / 100);
  bool first = true, more = false;
  std::string key;
  std::uint64_t size = 0, mtime = 0;
  bool has_duration = false;
  double duration = 0;
  for (;;) {
    if (!c.next_key(first, key, more)) return std::nullopt;
    if (!more) break;
    if (!c.object_colon() || !read_entry(c, size, mtime, has_duration, duration)) return std::nullopt;
    if (!has_duration) {
      // A duration the writer could not render: that file only is measured again.
      cache.erase(key);
      continue;
    }
    cache.insert_or_assign(key, DurationCacheEntry{size, mtime, duration});
  }
  if (!c.end_object() || !c.end()) return std::nullopt;
  return cache;
}

DurationCache load_durations(const std::filesystem::path& file) {
  auto text = read_store_file(file);
  if (!text) return {};
  auto cache = parse_durations(*text);
  if (cache) return std::move(*cache);
  // Keep the unreadable file for the user before a writer replaces it.
  const std::filesystem::path bad = std::filesystem::path(file).concat(".bad");
  if (files::write_file(bad, *text, files::FileMode::owner_only)) {
    log_line("sfx_durs.json is unreadable; kept as " + bad.string());
  }
  return {};
}

DurationCache load_durations() {
  const auto file = durations_path();
  if (!file) return {};
  return load_durations(*file);
}

void save_durations(const DurationCache& cache, const std::filesystem::path& file) {
  std::lock_guard lock(writers_lock());
  DurationCache finite;
  const DurationCache* out = &cache;
  if (!all_finite(cache)) {
    finite = cache;
    make_finite(finite);
    out = &finite;
  }
  // A cache: an entry that was not saved is probed again by the next scan.
  (void)files::write_file_atomic(file, json::durations_json(*out), tmp_sibling(file),
                                 files::FileMode::owner_only);
}

std::shared_ptr<const DurationCache> DurationsKeeper::get(const std::filesystem::path& file) {
  std::lock_guard lock(lock_);
  const auto id = file_id(file);
  if (cache_ && file == file_ && id == id_) return cache_;
  // Read, then stat again: a writer that replaced the file meanwhile makes the next call read.
  auto cache = std::make_shared<const DurationCache>(id ? load_durations(file) : DurationCache{});
  const auto after = file_id(file);
  file_ = file;
  id_ = after == id ? id : std::optional<DurationsFileId>(DurationsFileId{0, 0, -1, -1});
  cache_ = std::move(cache);
  return cache_;
}

std::shared_ptr<const DurationCache> DurationsKeeper::get() {
  const auto file = durations_path();
  if (!file) return std::make_shared<const DurationCache>();
  return get(*file);
}

void DurationsKeeper::save(DurationCache cache, const std::filesystem::path& file) {
  make_finite(cache);
  std::lock_guard lock(lock_);
  std::optional<DurationsFileId> written;
  {
    std::lock_guard writing(writers_lock());
    if (!files::write_file_atomic(file, json::durations_json(cache), tmp_sibling(file),
                                  files::FileMode::owner_only)) {
      cache_.reset();  // what the file holds now is read by the next call
      return;
    }
    written = file_id(file);
  }
  file_ = file;
  id_ = written;
  cache_ = std::make_shared<const DurationCache>(std::move(cache));
}

void DurationsKeeper::save(DurationCache cache) {
  const auto file = durations_path();
  if (!file) return;
  save(std::move(cache), *file);
}

void save_durations(const DurationCache& cache) {
  const auto file = durations_path();
  if (!file) return;
  save_durations(cache, *file);
}

}  // namespace zv::library
