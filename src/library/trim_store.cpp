/*
 * Loads and replaces the trim store as a whole and hands out the process-wide locks that its users
 * take; the load and save here lock neither of them.
 */
#include "library/trim_store.h"

#include "core/data_dirs.h"
#include "library/store_files.h"
#include "records/record.h"

namespace zv::library {

namespace {

Result<TrimDb> parse_trims(std::string_view text) { return rec::from_bytes<TrimDb>(text); }

}  // namespace

std::optional<std::filesystem::path> trims_path() {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "sfx_trims.json";
}

TrimDb load_trims() {
  const auto path = trims_path();
  if (!path) return {};
  auto bytes = read_store_file(*path);
  if (!bytes) return {};
  auto db = parse_trims(*bytes);
  if (!db) return {};
  return std::move(*db);
}

// For a change, the caller holds trims_lock() from load_trims() through this call; otherwise
// another change made in between is lost.
Status save_trims(const TrimDb& db) {
  const auto path = trims_path();
  if (!path) return error("Нет папки данных");
  return replace_store_file(*path, rec::to_text(db), [](std::string_view text) { return parse_trims(text).ok(); });
}

std::mutex& trims_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& trim_job_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace zv::library
