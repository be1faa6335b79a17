/*
 * Finds the fonts folders, reads and writes their JSON stores, and computes and checks SHA-256
 * digests. load_installed_fonts and save_installed_fonts are built on the general JSON reader and
 * writer here: a caller loads the record, changes it and saves it whole. An unknown studio data
 * folder gives an empty record on load and no write on save, so neither reports it.
 */
#include "fonts/fonts_folder.h"

#include <sodium.h>

#include <system_error>

#include "core/data_dirs.h"
#include "core/store_files.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::fonts {

namespace fs = std::filesystem;

namespace {
// installed.json holds paths of a few thousand files at most.
constexpr std::uint64_t kInstalledMaxBytes = 16ull << 20;
}  // namespace

std::optional<fs::path> fonts_dir() {
  auto studio = studio_data_dir();
  if (!studio) return std::nullopt;
  return *studio / "fonts";
}

std::optional<fs::path> fonts_cache_dir() {
  auto studio = studio_data_dir();
  if (!studio) return std::nullopt;
  return *studio / "fonts_cache";
}

std::optional<fs::path> installed_json_path() {
  auto dir = fonts_dir();
  if (!dir) return std::nullopt;
  return *dir / "installed.json";
}

json::Value read_json(const fs::path& path, std::uint64_t max_bytes) {
  auto text = files::read_regular_file(path, max_bytes);
  if (!text) return nullptr;
  auto value = json::parse_json_bytes(*text);
  if (!value) return nullptr;
  return std::move(value).value();
}

fs::path fonts_json_tmp(const fs::path& path) {
  fs::path tmp = path;
  // replace_extension adds the dot itself. The name is fixed for a given store, so two writers of
  // that store must not run at once.
  tmp.replace_extension("json.tmp");
  return tmp;
}

Status write_fonts_json_status(const fs::path& path, const json::Value& value) {
  // A failure here is not reported by itself: without the folder the write below fails and returns
  // its own error.
  if (path.has_parent_path()) (void)files::create_private_folders(path.parent_path());
  return files::write_file_atomic(path, json::to_pretty_json(value), fonts_json_tmp(path), files::FileMode::owner_only);
}

void write_fonts_json(const fs::path& path, const json::Value& value) { (void)write_fonts_json_status(path, value); }

json::Value load_installed_fonts() {
  auto path = installed_json_path();
  if (!path) return json::Value::object();
  std::error_code ec;
  // read_json gives null for a missing file and for a bad one alike; this check tells them apart.
  // Links are not followed, so a dangling link counts as existing. It comes before the read, and a
  // failed lookup counts as missing.
  const bool exists = fs::symlink_status(*path, ec).type() != fs::file_type::not_found && !ec;
  json::Value record = read_json(*path, kInstalledMaxBytes);
  if (record.is_object()) return record;
  if (exists) keep_rejected_store(*path);
  return json::Value::object();
}

void save_installed_fonts(const json::Value& record) {
  auto path = installed_json_path();
  if (!path) return;
  write_fonts_json(*path, record);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string out;
  append_hex(out, std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return out;
}

Status verify_sha256(std::string_view bytes, std::string_view expected) {
  if (expected.empty()) return {};
  if (!equal_ignoring_ascii_case(sha256_hex(bytes), expected)) return error("bad_sha");
  return {};
}

}  // namespace zv::fonts
