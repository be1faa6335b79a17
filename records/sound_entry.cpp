/*
 * Turns sound entries into the JSON the pages receive. Plain members are copied by hand under
 * fixed keys, while the cloud part goes through its schema and the trim part through trim_to_json.
 */
#include "records/sound_entry.h"

namespace zv {

const rec::Schema<CloudInfo>& CloudInfo::schema() {
  using C = CloudInfo;
  // sound_entry_to_json writes the cloud part by way of this schema, so a new CloudInfo member has
  // to be listed here to reach the pages.
  static const rec::Schema<C> s("CloudInfo",
                                rec::field("file", &C::file),
                                rec::field("url", &C::url),
                                rec::field("folder", &C::folder),
                                rec::field("dur", &C::dur),
                                rec::field("peaks", &C::peaks),
                                rec::field("genres", &C::genres),
                                rec::field("cached", &C::cached),
                                rec::field("moods", &C::moods),
                                rec::field("bpm", &C::bpm),
                                rec::field("energy", &C::energy),
                                rec::field("descr", &C::descr),
                                rec::field("kind", &C::kind),
                                rec::field("src", &C::src),
                                rec::field("en", &C::en));
  return s;
}

// Built by hand because TrimInfo has only its page form (trim_to_json), not a schema.
json::Value sound_entry_to_json(const SoundEntry& e) {
  json::Value v = json::Value::object();
  v["name"] = e.name;
  v["path"] = e.path;
  v["ext"] = e.ext;
  v["score"] = json::json_f64(e.score);
  v["last_used"] = e.last_used;
  v["rel"] = e.rel;
  v["sub"] = e.sub;
  // An entry without cloud or trim data lacks the key altogether instead of carrying a null, so a
  // reader must test for its presence.
  if (e.cloud) v["cloud"] = rec::to_value(*e.cloud);
  if (e.trim) v["trim"] = trim_to_json(*e.trim);
  v["added"] = e.added;
  v["dur"] = json::json_f64(e.dur);
  return v;
}

json::Value sound_entries_to_json(const std::vector<SoundEntry>& entries) {
  // Starting from an array makes an empty list come out as [] and not as null.
  json::Value out = json::Value::array();
  for (const auto& e : entries) out.push_back(sound_entry_to_json(e));
  return out;
}

}  // namespace zv
