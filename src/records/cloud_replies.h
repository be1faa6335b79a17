#pragma once
// Rows of the cloud music catalogue as the pages receive them (cloud_music_rows,
// cloud_music_folder, cloud_music_info).

#include <optional>
#include <string>

#include "records/record.h"

namespace zv {

// {file, title, en, dur, url}; a duration that is not finite is null.
struct CloudMusicRow {
  std::string file;
  std::string title;
  std::string en;
  double dur = 0;
  std::string url;

  static const rec::Schema<CloudMusicRow>& schema();
};

// {title, file, url}: one track of a catalogue folder.
struct CloudMusicFolderRow {
  std::string title;
  std::string file;
  std::string url;

  static const rec::Schema<CloudMusicFolderRow>& schema();
};

// {file, title, en, dur, url, tags}; `tags` only for a track the catalogue lists.
struct CloudMusicInfo {
  std::string file;
  std::string title;
  std::string en;
  double dur = 0;
  std::string url;
  std::optional<std::string> tags;  // "{genres} {moods} {descr}"

  static const rec::Schema<CloudMusicInfo>& schema();
};

}  // namespace zv
