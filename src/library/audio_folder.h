#pragma once
// A look into one folder the user picked as a source of sounds or music: its audio files in a
// stable order, what kind of audio it holds, one page of its files, and durations of chosen files.
// Nothing here writes, logs or keeps state.
//
// Threads: any; each call blocks on the file system (and on decoding for the probes).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/finder_replies.h"
#include "records/json.h"

namespace zv::library {

inline constexpr std::size_t kMaxFolderAudioFiles = 100'000;
inline constexpr unsigned kMaxFolderAudioDepth = 10;  // the folder is level 0
inline constexpr std::size_t kKindSampleFiles = 60;
inline constexpr std::size_t kMaxFolderPage = 100;

// The duration of a file in seconds, or none; audio::probe_audio unless a test gives another.
using DurationProbe = std::function<std::optional<double>(const std::filesystem::path&)>;

// Whether a file name's extension (after its last dot; a dot that begins the name does not count)
// is valid UTF-8 and, lower-cased, wav, mp3, ogg, m4a or flac.
bool is_audio_file_name(std::string_view name);

// The audio files under `folder` (every entry that is not itself a folder, links not followed, with
// an audio extension), sub-folders entered down to level 10, at most 100,000 files; names beginning
// with "." and the program's own "Музыка — фрагменты" and "Обрезанные звуки" are skipped. Sorted by
// the lower-cased path text, byte by byte; equal texts stay in the order found. Never fails.
std::vector<std::filesystem::path> collect_audio_files(const std::filesystem::path& folder);

// The positions in a sorted list of `n` files that the kind test probes: all when n ≤ 60, else
// ⌊k·n/60⌋ for k = 0…59.
std::vector<std::size_t> kind_sample_positions(std::size_t n);

// "music" when at least 85 % of the probed files last 30 s or more, "sfx" at 15 % or less (also
// when nothing could be probed), else "mix".
AudioFolderKind audio_folder_kind(const std::filesystem::path& folder, const DurationProbe& probe = {});

// One page of the folder's files; "Папка недоступна" when `folder` does not name a folder.
std::optional<AudioFolderPage> audio_folder_page(const std::filesystem::path& folder, std::uint64_t offset,
                                                 std::uint64_t limit);

// One element per path: the duration in seconds, or null for a path that cannot be read or probed.
json::Value audio_probe_paths(const std::vector<std::string>& paths, const DurationProbe& probe = {});

}  // namespace zv::library
