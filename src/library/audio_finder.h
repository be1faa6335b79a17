#pragma once
// The audio finder: one search of the user's disks for folders that hold collections of sounds or
// music outside the folders the program already uses. It walks the search roots (the standard
// folders, the home folder, the mounted volumes), builds a tree of the folders that hold audio
// files, picks the ones that qualify as collections and answers them, largest first. Bounded by
// 400,000 folders and 120 s; "audio-find-progress" every 400 folders; a stop flag ends it at the
// next folder. Reads only: it writes and logs nothing.
//
// Threads: a search runs on the thread that calls it (the blocking pool) and emits its progress
// from there; searches at the same time share the stop flag and nothing else.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/search_roots.h"
#include "records/finder_replies.h"

namespace zv::library {

inline constexpr std::uint32_t kMaxFinderFolders = 400'000;
inline constexpr std::chrono::seconds kMaxFinderTime{120};
inline constexpr std::uint32_t kFinderProgressEvery = 400;
inline constexpr std::size_t kFinderSampleFiles = 24;

// What one search runs with; tests replace the roots, the clock and the progress sink.
struct AudioFindOptions {
  std::atomic<bool>* stop = nullptr;  // the audio_find_stop flag (BuiltinState); none: never stopped
  platform::SearchRootSources roots;
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: steady_clock::now
  std::function<void(const AudioFindProgressEvent&)> progress;  // empty: emit_all to every window
};

// The comparison key of a folder for the finder: library_path_key without trailing "/", so that a
// library folder kept as ".../Sounds/" still covers ".../Sounds/Kicks".
std::string finder_key(const std::filesystem::path& path);

// Whether `key` equals one of `keys` or lies below one (begins with it followed by "/").
bool is_under_any(std::string_view key, const std::vector<std::string>& keys);

// The search: the folders to leave out come from the settings (sound and music folders, the export
// folder when set, the program's music folder); the roots from `options.roots`.
std::vector<FoundAudioFolder> audio_find_scan(const AudioFindOptions& options);

// The same search with the folders to leave out given (finder keys) and the roots given.
std::vector<FoundAudioFolder> audio_find_scan(const AudioFindOptions& options, std::vector<std::string> skip_keys,
                                              const std::vector<platform::SearchRoot>& roots);

}  // namespace zv::library
