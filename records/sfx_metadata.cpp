/*
 * Describes the metadata records to the record layer by pairing each member with its key. Each
 * schema is a local static, built on the first call and shared afterwards; the language makes that
 * first call sound across threads. The keys are part of the stored form, so renaming one changes
 * what existing data means.
 */
#include "records/sfx_metadata.h"

namespace zv {

const rec::Schema<CategorySettings>& CategorySettings::schema() {
  using C = CategorySettings;
  // Both the old and the new metadata hold lists of this type, so a change here touches both
  // forms.
  static const rec::Schema<C> s("CategorySettings",
                                rec::required("name", &C::name),
                                rec::required("color", &C::color),
                                rec::required("icon", &C::icon),
                                rec::field("cover", &C::cover).omit_when_empty());
  return s;
}

const rec::Schema<SfxMetadata>& SfxMetadata::schema() {
  using M = SfxMetadata;
  static const rec::Schema<M> s("SfxMetadata",
                                rec::field("folders", &M::folders),
                                rec::field("tags", &M::tags),
                                rec::field("folder_associations", &M::folder_associations),
                                rec::field("tag_associations", &M::tag_associations),
                                rec::field("kind_hidden", &M::kind_hidden),
                                rec::field("kind_overrides", &M::kind_overrides),
                                rec::field("disk_covers", &M::disk_covers));
  return s;
}

const rec::Schema<OldMetadata>& OldMetadata::schema() {
  using O = OldMetadata;
  // Both members are marked required, and neither key occurs in SfxMetadata.
  static const rec::Schema<O> s("OldMetadata",
                                rec::required("categories", &O::categories),
                                rec::required("associations", &O::associations));
  return s;
}

}  // namespace zv
