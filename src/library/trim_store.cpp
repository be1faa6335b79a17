#include "library/trim_store.h"

#include "core/data_dirs.h"
#include "records/files.h"
#include "records/record.h"

namespace zv::library {

std::optional<std::filesystem::path> trims_path() {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "sfx_trims.json";
}

TrimDb load_trims() {
  const auto path = trims_path();
  if (!path) return {};
  auto bytes = files::read_file(*path);
  if (!bytes) return {};
  auto db = rec::from_bytes<TrimDb>(*bytes);
  if (!db) return {};
  return std::move(*db);
}

Status save_trims(const TrimDb& db) {
  const auto path = trims_path();
  if (!path) return error("Нет папки данных");
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  return files::write_file_atomic(*path, rec::to_text(db));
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
