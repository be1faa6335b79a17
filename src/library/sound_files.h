#pragma once
// The one walk of a sound folder and the keys by which library paths are compared.
// Nothing here keeps state or writes anything.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_names.h"  // path_is_inside, which compares the keys made here

namespace zv::library {

inline constexpr std::size_t kMaxSoundFiles = 100'000;  // per walk
inline constexpr unsigned kMaxWalkDepth = 12;           // the root is level 0

// One sound found by the walk.
struct SoundFile {
  std::filesystem::path path;  // the walked folder joined with the names met on the way
  std::string rel;  // relative to the walk's root, UTF-8 (bad bytes as U+FFFD), "/" separators
};

// Appends the sounds (wav, mp3, ogg, m4a, flac, in any letter case) under `folder` to `out`,
// depth first in the order the system lists entries. Skips names beginning with "." and the names
// "__MACOSX", "Музыка — фрагменты" and "Обрезанные звуки"; follows no symbolic link; enters
// folders down to level 12 and stops at 100,000 sounds. `depth` is the level of `folder`; `rel`
// is computed against `root`. Never fails: whatever cannot be read is skipped.
void collect_sound_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                         unsigned depth, std::vector<SoundFile>& out);
// The usual call: the whole of `folder`, as root, from level 0.
std::vector<SoundFile> collect_sound_files(const std::filesystem::path& folder);

// One sound as the walk meets it; the views last for the visit only.
struct SoundFileVisit {
  std::string_view path;  // bytes of SoundFile::path
  std::string& rel;       // SoundFile::rel; the visitor may take it
  int folder_fd;          // the open folder holding the file, for *at calls with `name`
  const char* name;       // the file's name in that folder
};

// The same walk as collect_sound_files(folder), same order and limits, handing each sound to
// `visit` as it is met instead of gathering path objects.
void walk_sound_files(const std::filesystem::path& folder, const std::function<void(const SoundFileVisit&)>& visit);

// Whether a file name's extension is a sound extension (full Unicode lower case).
bool is_sound_file_name(const std::filesystem::path& name);

// A path as UTF-8 text for keys and the pages, bad bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The comparison key of a library path: "/" turned into "\", trailing "\" removed, then full
// Unicode lower case (unicode_lower). Keys are compared only, never opened; path_is_inside tells
// whether one lies inside another.
std::string sfx_path_key(std::string_view path_text);
std::string sfx_path_key(const std::filesystem::path& path);
inline std::string sfx_path_key(const std::string& path_text) { return sfx_path_key(std::string_view(path_text)); }
inline std::string sfx_path_key(const char* path_text) { return sfx_path_key(std::string_view(path_text)); }

}  // namespace zv::library
