#pragma once
// The user's own metadata of a sound-library section: collections, tags, their associations,
// hidden and corrected kinds, folder covers and given names. Stored per section (sfx_data_v2.json,
// music_data.json) as indented text and exchanged whole with the pages; the native side stores
// the texts unchanged (their meaning is the pages' business).

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/json.h"
#include "records/record.h"
#include "records/result.h"

namespace zv {

// One collection or tag.
struct CategorySettings {
  std::string name;
  std::string color;  // CSS colour text
  std::string icon;
  std::string cover;  // empty: the automatic cover; left out of written forms when empty

  bool operator==(const CategorySettings&) const = default;
  static const rec::Schema<CategorySettings>& schema();
};

struct SfxMetadata {
  std::vector<CategorySettings> folders;
  std::vector<CategorySettings> tags;
  std::unordered_map<std::string, std::vector<std::string>> folder_associations;  // sound key -> collections
  std::unordered_map<std::string, std::vector<std::string>> tag_associations;     // sound key -> tags
  std::vector<std::string> kind_hidden;
  std::unordered_map<std::string, std::string> kind_overrides;  // sound key -> kind ("none": no kind)
  std::unordered_map<std::string, std::string> disk_covers;     // library-folder key -> cover text
  // sound key -> the name the page's name review gave it; left out of written forms when empty
  std::unordered_map<std::string, std::string> names;
  // analysed kind -> the label the user gave it on the tags page; left out of written forms when empty
  std::unordered_map<std::string, std::string> kind_names;

  bool operator==(const SfxMetadata&) const = default;
  static const rec::Schema<SfxMetadata>& schema();
};

// The stored file of a section, in the app data folder: "music_data.json" for "music", else
// (the sound effects, any other value or none) "sfx_data_v2.json".
std::string_view sfx_metadata_file_name(std::string_view section);

// Reads the text of a stored file (strict: a repeated key is refused, strings must be UTF-8).
Result<SfxMetadata> parse_sfx_metadata(std::string_view text);
// Reads the parsed `data` argument of save_sfx_metadata.
Result<SfxMetadata> sfx_metadata_from_value(const json::Value& v);
// The stored text: two-space indented, keys in declaration order, empty covers left out.
std::string sfx_metadata_to_text(const SfxMetadata& m);
// The reply of load_sfx_metadata: the same keys in the same order, empty covers left out.
json::Value sfx_metadata_to_value(const SfxMetadata& m);
// The single-list form of older versions (sfx_tags.json), read once to migrate to SfxMetadata.
struct OldMetadata {
  std::vector<CategorySettings> categories;
  std::unordered_map<std::string, std::vector<std::string>> associations;  // sound key -> categories

  bool operator==(const OldMetadata&) const = default;
  static const rec::Schema<OldMetadata>& schema();
};

}  // namespace zv
