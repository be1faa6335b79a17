/*
 * Describes the preset and plugin version records to the generic record code and reads and writes
 * lists of them. Presets come from text and go back to indented text, while plugin versions go
 * from and to parsed JSON values. In both readers the first refused record ends the read with its
 * error.
 */
#include "records/presets.h"

namespace zv {

const rec::Schema<MyPreset>& MyPreset::schema() {
  using P = MyPreset;
  // A preset that lacks one of the six required keys is refused. The other keys take the member's
  // initial value, so a preset without installed reads as true.
  static const rec::Schema<P> s("MyPreset",
                                rec::required("id", &P::id),
                                rec::required("name", &P::name),
                                rec::field("description", &P::description),
                                rec::required("folder", &P::folder),
                                rec::required("preset_type", &P::preset_type),
                                rec::required("code", &P::code),
                                rec::required("created_at", &P::created_at),
                                rec::field("installed", &P::installed),
                                rec::field("use_count", &P::use_count),
                                rec::field("last_used_ts", &P::last_used_ts));
  return s;
}

Result<std::vector<MyPreset>> read_my_preset(std::string_view text) {
  return rec::from_text<std::vector<MyPreset>>(text);
}

std::string my_presets_to_text(const std::vector<MyPreset>& presets) {
  // Goes through a JSON value because rec::to_text writes compact text only.
  return json::to_pretty_json(rec::to_value(presets));
}

const rec::Schema<PluginVersionEntry>& PluginVersionEntry::schema() {
  using V = PluginVersionEntry;
  static const rec::Schema<V> s("PluginVersionEntry",
                                rec::field("version", &V::version),
                                rec::field("archive_url", &V::archive_url),
                                rec::field("is_latest", &V::is_latest));
  return s;
}

Result<std::vector<PluginVersionEntry>> read_plugin_versions(const json::Value& versions) {
  return rec::from_value<std::vector<PluginVersionEntry>>(versions);
}

json::Value plugin_versions_to_json(const std::vector<PluginVersionEntry>& versions) {
  return rec::to_value(versions);
}

}  // namespace zv
