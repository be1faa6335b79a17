#pragma once
// The user's metadata of each library section: sfx_data_v2.json (sound effects) or
// music_data.json (music) in the app data folder, read and written whole. A new sound library
// migrates sfx_tags.json of older versions or starts with one folder and two tags; nothing is
// written until the pages save. Saves go through a temporary sibling and a rename.
//
// Threads: any (the commands run on the main thread, the sync on its own).

#include <filesystem>
#include <optional>
#include <string>

#include "records/result.h"
#include "records/sfx_metadata.h"

namespace zv::library {

// True only for the exact text "music"; anything else (or none) is the sound-effects section.
bool is_music_section(const std::optional<std::string>& section);

// The section's metadata file inside `data_dir`.
std::filesystem::path metadata_file(const std::filesystem::path& data_dir, bool music);

// The metadata of a new sound library: the folder "Избранное" and the tags "Удары" and "Свуши".
SfxMetadata builtin_sfx_metadata();

// Never fails. A missing or malformed file gives the empty metadata; a new sound section migrates
// or starts as described above (printing the migration line on standard output every time).
SfxMetadata load_sfx_metadata(const std::filesystem::path& data_dir, bool music);
// Indented JSON; the error is the file system's text.
Status save_sfx_metadata(const std::filesystem::path& data_dir, bool music, const SfxMetadata& data);

}  // namespace zv::library
