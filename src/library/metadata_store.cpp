/*
 * Loads and saves one section's metadata, choosing what to give when the file is absent or
 * unreadable. Music falls back to empty metadata; sound effects first try the old categories file,
 * then the built-in set. Loading writes nothing, so migration runs again on each load until a save
 * creates the new file.
 */
#include "library/metadata_store.h"

#include <cstdio>

#include "library/store_files.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

// Unreadable and malformed files both give nullopt, so callers cannot tell them apart.
std::optional<SfxMetadata> read_metadata(const fs::path& file) {
  auto text = read_store_file(file);
  if (!text) return std::nullopt;
  auto parsed = parse_sfx_metadata(*text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

std::optional<SfxMetadata> migrate_old_metadata(const fs::path& old_file) {
  std::fputs("Migrating old SFX categories to Folders...\n", stdout);
  std::fflush(stdout);
  auto text = read_store_file(old_file);
  if (!text) return std::nullopt;
  auto old = rec::from_bytes<OldMetadata>(*text);
  if (!old) return std::nullopt;
  SfxMetadata m;
  // Old categories become folders, with their associations; tags are not filled from the old file.
  m.folders = std::move(old->categories);
  m.folder_associations = std::move(old->associations);
  return m;
}

}  // namespace

bool is_music_section(const std::optional<std::string>& section) { return section && *section == "music"; }

fs::path metadata_file(const fs::path& data_dir, bool music) {
  return data_dir / sfx_metadata_file_name(music ? "music" : "sfx");
}

SfxMetadata builtin_sfx_metadata() {
  SfxMetadata m;
  m.folders.push_back(CategorySettings{"Избранное", "#ffffff", "\u2B50", ""});
  m.tags.push_back(CategorySettings{"Удары", "#ff4f4f", "", ""});
  m.tags.push_back(CategorySettings{"Свуши", "#4fffa3", "", ""});
  return m;
}

SfxMetadata load_sfx_metadata(const fs::path& data_dir, bool music) {
  const fs::path file = metadata_file(data_dir, music);
  if (music) return read_metadata(file).value_or(SfxMetadata{});
  std::error_code ec;
  // An existing but damaged file gives empty metadata, not the old categories or the built-in set:
  // those are for a library without a file.
  if (fs::exists(file, ec)) return read_metadata(file).value_or(SfxMetadata{});
  const fs::path old_file = data_dir / "sfx_tags.json";
  if (fs::exists(old_file, ec)) {
    // An old file that cannot be read or parsed falls through to the built-in set.
    if (auto migrated = migrate_old_metadata(old_file)) return std::move(*migrated);
  }
  return builtin_sfx_metadata();
}

Status save_sfx_metadata(const fs::path& data_dir, bool music, const SfxMetadata& data) {
  return replace_store_file(metadata_file(data_dir, music), sfx_metadata_to_text(data),
                            [](std::string_view text) { return parse_sfx_metadata(text).ok(); });
}

}  // namespace zv::library
