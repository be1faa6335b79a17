#pragma once
// One sound or music file of the library listing (the get_sfx_files reply), with its cloud-library
// details and its trim.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.h"
#include "records/record.h"
#include "records/trims.h"

namespace zv {

// A file of the cloud library.
struct CloudInfo {
  std::string file;    // its name in the cloud library; identifies it
  std::string url;     // played from here while not downloaded
  std::string folder;  // its folder in the cloud library
  double dur = 0;      // s
  std::string peaks;   // one base-36 digit (level 0 to 35) per waveform column
  std::string genres;  // comma-separated
  bool cached = false; // downloaded and available locally
  std::vector<std::string> moods;
  double bpm = 0;
  std::uint8_t energy = 0;
  std::string descr;
  std::string kind;    // "sfx" for the cloud sound-effects library
  std::string src;     // source, e.g. "freesound:<number>:<author>"
  std::string en;      // English title

  bool operator==(const CloudInfo&) const = default;
  static const rec::Schema<CloudInfo>& schema();
};

struct SoundEntry {
  std::string name;            // as listed
  std::string path;            // full path of the audio file
  std::string ext;
  double score = 0;            // usage score; 0 without a statistic
  std::uint64_t last_used = 0; // s since 1970; 0 without a statistic
  std::string rel;             // path below its library folder; "zelvo/<file>" for the cloud library
  std::string sub;             // sub-folder of the library folder (empty at the top)
  std::optional<CloudInfo> cloud;  // only for files of the cloud library
  std::optional<TrimInfo> trim;    // only when the trim store holds a current entry
  std::uint64_t added = 0;     // creation (else modification) time, s since 1970; 0 when unknown
  double dur = 0;              // s

  static const rec::Schema<SoundEntry>& schema();
};

// The listing object: name, path, ext, score, last_used, rel, sub, [cloud], [trim], added, dur;
// cloud and trim are left out when absent, floats that are not finite are null.
json::Value sound_entry_to_json(const SoundEntry& e);
// The listing reply: an array of those objects.
json::Value sound_entries_to_json(const std::vector<SoundEntry>& entries);

// The same reply written straight as compact JSON text, byte for byte what
// json::to_json_text(sound_entries_to_json(entries)) gives, without building the value.
std::string sound_entries_json_text(const std::vector<SoundEntry>& entries);
void append_sound_entry_json(std::string& out, const SoundEntry& e);

}  // namespace zv
