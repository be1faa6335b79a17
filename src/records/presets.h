#pragma once
// The user's saved effect presets (my_presets.json) and the offered versions of a plugin pack.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"
#include "records/result.h"

namespace zv {

// One preset saved from a clip's effects in DaVinci Resolve.
struct MyPreset {
  std::string id;            // "preset_{ms since 1970}"
  std::string name;
  std::string description;   // "" when missing
  std::string folder;        // one of the settings' preset folder names
  std::string preset_type;   // "titles", "generators" (any case) or an effect kind
  std::string code;          // the Fusion tools' text
  std::string created_at;    // UTC day, YYYY-MM-DD
  bool installed = true;     // a missing key counts as installed
  std::uint32_t use_count = 0;
  std::uint64_t last_used_ts = 0;  // s since 1970; 0 = never

  bool operator==(const MyPreset&) const = default;
  static const rec::Schema<MyPreset>& schema();
};

// Reads a preset list (the whole of my_presets.json, or the list in a sync reply). One refused
// record refuses the list.
Result<std::vector<MyPreset>> read_my_preset(std::string_view text);

// The list as my_presets.json holds it: an array, two spaces of indent per level.
std::string my_presets_to_text(const std::vector<MyPreset>& presets);

// One offered version of a plugin pack (the `versions` list of a plugin record).
struct PluginVersionEntry {
  std::string version;
  std::string archive_url;
  bool is_latest = false;

  bool operator==(const PluginVersionEntry&) const = default;
  static const rec::Schema<PluginVersionEntry>& schema();
};

Result<std::vector<PluginVersionEntry>> read_plugin_versions(const json::Value& versions);
json::Value plugin_versions_to_json(const std::vector<PluginVersionEntry>& versions);

}  // namespace zv
