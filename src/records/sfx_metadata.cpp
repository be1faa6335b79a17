/*
 * Ties the metadata structs to their JSON form. Each struct has one field table, built on first
 * use and shared afterwards, and the read and write functions are thin wrappers that pass text or
 * a parsed value to the generic record code. Reading returns a Result, so refused input reaches
 * the caller as error text, while writing returns its output directly.
 */
#include "records/sfx_metadata.h"

namespace zv {

const rec::Schema<CategorySettings>& CategorySettings::schema() {
  using C = CategorySettings;
  static const rec::Schema<C> s("CategorySettings",
                                rec::required("name", &C::name),
                                rec::required("color", &C::color),
                                rec::required("icon", &C::icon),
                                rec::field("cover", &C::cover).omit_when_empty());
  return s;
}

const rec::Schema<SfxMetadata>& SfxMetadata::schema() {
  using M = SfxMetadata;
  // The order here is the key order of the written text, so moving a line changes the stored file.
  // The first seven fields are written even when empty; only names and kind_names drop their key.
  static const rec::Schema<M> s("SfxMetadata",
                                rec::field("folders", &M::folders),
                                rec::field("tags", &M::tags),
                                rec::field("folder_associations", &M::folder_associations),
                                rec::field("tag_associations", &M::tag_associations),
                                rec::field("kind_hidden", &M::kind_hidden),
                                rec::field("kind_overrides", &M::kind_overrides),
                                rec::field("disk_covers", &M::disk_covers),
                                rec::field("names", &M::names).omit_when_empty(),
                                rec::field("kind_names", &M::kind_names).omit_when_empty());
  return s;
}

std::string_view sfx_metadata_file_name(std::string_view section) {
  // The comparison is exact and case-sensitive, so "Music" gets the sound-effects file.
  return section == "music" ? "music_data.json" : "sfx_data_v2.json";
}

Result<SfxMetadata> parse_sfx_metadata(std::string_view text) { return rec::from_bytes<SfxMetadata>(text); }

Result<SfxMetadata> sfx_metadata_from_value(const json::Value& v) { return rec::from_value<SfxMetadata>(v); }

std::string sfx_metadata_to_text(const SfxMetadata& m) { return json::to_pretty_json(rec::to_value(m)); }

json::Value sfx_metadata_to_value(const SfxMetadata& m) { return rec::to_value(m); }

const rec::Schema<OldMetadata>& OldMetadata::schema() {
  using O = OldMetadata;
  static const rec::Schema<O> s("OldMetadata",
                                rec::required("categories", &O::categories),
                                rec::required("associations", &O::associations));
  return s;
}

}  // namespace zv
