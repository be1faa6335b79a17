#pragma once
// What the audio finder answers: the folders a search found ("audio_find"), its progress event,
// and the replies about one chosen folder ("audio_find_kind", "audio_find_files"). Write-only
// forms; the key orders are the pages'.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace zv {

// One found folder: {path, name, parent, count, sample, likely}.
struct FoundAudioFolder {
  std::string path;
  std::string name;
  std::string parent;                 // "" when the path has none
  std::uint64_t count = 0;            // audio files in the folder and its walked sub-folders
  std::optional<std::string> sample;  // null when no file was kept
  bool likely = false;                // its name looks like a collection of sounds or music

  static const rec::Schema<FoundAudioFolder>& schema();
};

// "audio-find-progress": {dirs, files, at}, every 400 folders entered.
struct AudioFindProgressEvent {
  std::uint64_t dirs = 0;
  std::uint64_t files = 0;
  std::string at;  // the folder being entered

  static const rec::Schema<AudioFindProgressEvent>& schema();
};

// {kind, short, long}: "music", "sfx" or "mix", and the probed files under and from 30 s.
struct AudioFolderKind {
  std::string kind;
  std::uint64_t short_count = 0;
  std::uint64_t long_count = 0;

  static const rec::Schema<AudioFolderKind>& schema();
};

// One file of a page: {path, name, rel}.
struct AudioFolderFile {
  std::string path;
  std::string name;  // without its last extension
  std::string rel;   // the folder holding it, relative to the requested one; "" directly in it

  static const rec::Schema<AudioFolderFile>& schema();
};

// {total, items}
struct AudioFolderPage {
  std::uint64_t total = 0;
  std::vector<AudioFolderFile> items;

  static const rec::Schema<AudioFolderPage>& schema();
};

}  // namespace zv
