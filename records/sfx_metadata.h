#pragma once
// The user's own metadata of a sound-library section: collections, tags, their associations,
// hidden and corrected kinds and folder covers. Stored per section and exchanged whole with the
// pages.

#include <string>
#include <unordered_map>
#include <vector>

#include "records/record.h"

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
  std::unordered_map<std::string, std::string> kind_overrides;  // sound key -> kind
  std::unordered_map<std::string, std::string> disk_covers;     // library-folder key -> cover text

  bool operator==(const SfxMetadata&) const = default;
  static const rec::Schema<SfxMetadata>& schema();
};

// The single-list form of older versions (sfx_tags.json), read once to migrate to SfxMetadata.
struct OldMetadata {
  std::vector<CategorySettings> categories;
  std::unordered_map<std::string, std::vector<std::string>> associations;  // sound key -> categories

  bool operator==(const OldMetadata&) const = default;
  static const rec::Schema<OldMetadata>& schema();
};

}  // namespace zv
