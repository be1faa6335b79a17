/*
 * Turns the name of a use into its score weight and gives the statistics store its JSON keys.
 * SfxStatsDB nests the other two records: a map of entries and one set of weights.
 */
#include "records/usage_stats.h"

namespace zv {

// Names are compared exactly: with the default weights "drag" gives 8 and "Drag" gives 0.
// "impression" also gives 0, whatever its member holds. A new kind of use needs a branch here, a
// member and a table row.
double SfxAiWeights::weight_of(std::string_view event) const {
  if (event == "hover") return hover;
  if (event == "play_short") return play_short;
  if (event == "play_long") return play_long;
  if (event == "drag") return drag;
  if (event == "favorite") return favorite;
  if (event == "apply") return apply;
  if (event == "copy") return copy;
  return 0;
}

const rec::Schema<SfxAiWeights>& SfxAiWeights::schema() {
  using W = SfxAiWeights;
  static const rec::Schema<W> s("SfxAiWeights",
                                rec::required("hover", &W::hover),
                                rec::required("play_short", &W::play_short),
                                rec::required("play_long", &W::play_long),
                                rec::required("drag", &W::drag),
                                rec::required("favorite", &W::favorite),
                                rec::required("apply", &W::apply),
                                rec::required("copy", &W::copy),
                                rec::required("decay_days", &W::decay_days),
                                rec::field("impression", &W::impression));
  return s;
}

const rec::Schema<SfxStatEntry>& SfxStatEntry::schema() {
  using E = SfxStatEntry;
  static const rec::Schema<E> s("SfxStatEntry",
                                rec::required("score", &E::score),
                                rec::required("last_used", &E::last_used),
                                rec::field("type", &E::type));
  return s;
}

// `ai_config` may be absent, since the member already starts with the default weights; `stats` is
// required.
const rec::Schema<SfxStatsDB>& SfxStatsDB::schema() {
  using D = SfxStatsDB;
  static const rec::Schema<D> s("SfxStatsDB",
                                rec::required("stats", &D::stats),
                                rec::field("ai_config", &D::ai_config));
  return s;
}

}  // namespace zv
