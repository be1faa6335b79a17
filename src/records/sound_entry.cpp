/*
 * Turns library entries into the listing's JSON in two ways that must agree byte for byte. One
 * goes through the field tables and builds a JSON value; the other appends text straight to a
 * single string, with keys, commas and braces spelled out by hand. A field that is added, renamed
 * or moved in a table therefore needs the same change in append_sound_entry_json, and the reverse.
 */
#include "records/sound_entry.h"

#include <charconv>

namespace zv {

const rec::Schema<CloudInfo>& CloudInfo::schema() {
  using C = CloudInfo;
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

const rec::Schema<SoundEntry>& SoundEntry::schema() {
  using E = SoundEntry;
  // Absent cloud and trim leave out their key, matching the two if blocks of the direct writer.
  static const rec::Schema<E> s("SoundEntry",
                                rec::field("name", &E::name),
                                rec::field("path", &E::path),
                                rec::field("ext", &E::ext),
                                rec::field("score", &E::score),
                                rec::field("last_used", &E::last_used),
                                rec::field("rel", &E::rel),
                                rec::field("sub", &E::sub),
                                rec::field("cloud", &E::cloud).omit_when_empty(),
                                rec::field("trim", &E::trim).omit_when_empty(),
                                rec::field("added", &E::added),
                                rec::field("dur", &E::dur));
  return s;
}

json::Value sound_entry_to_json(const SoundEntry& e) { return rec::to_value(e); }

json::Value sound_entries_to_json(const std::vector<SoundEntry>& entries) {
  json::Value out = json::Value::array();
  for (const auto& e : entries) out.push_back(sound_entry_to_json(e));
  return out;
}

namespace {

void append_u64(std::string& out, std::uint64_t v) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always fits
  // and its error code needs no check. to_chars writes no terminating zero, which is why the text
  // is appended up to res.ptr.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Each field is written after its literal prefix: the separating comma (when not first) and the
// quoted key with its colon, as one piece.
void append_text_field(std::string& out, std::string_view prefix, std::string_view value) {
  out += prefix;
  json::append_json_string(out, value);
}

void append_f64_field(std::string& out, std::string_view prefix, double value) {
  out += prefix;
  json::append_f64(out, value);
}

void append_u64_field(std::string& out, std::string_view prefix, std::uint64_t value) {
  out += prefix;
  append_u64(out, value);
}

}  // namespace

// Appends one complete object and leaves earlier content of out alone; commas between entries are
// the caller's job. name is always written first, so each later prefix can start with a comma
// without a check.
void append_sound_entry_json(std::string& out, const SoundEntry& e) {
  append_text_field(out, "{\"name\":", e.name);
  append_text_field(out, ",\"path\":", e.path);
  append_text_field(out, ",\"ext\":", e.ext);
  append_f64_field(out, ",\"score\":", e.score);
  append_u64_field(out, ",\"last_used\":", e.last_used);
  append_text_field(out, ",\"rel\":", e.rel);
  append_text_field(out, ",\"sub\":", e.sub);
  if (e.cloud) {
    const CloudInfo& c = *e.cloud;
    append_text_field(out, ",\"cloud\":{\"file\":", c.file);
    append_text_field(out, ",\"url\":", c.url);
    append_text_field(out, ",\"folder\":", c.folder);
    append_f64_field(out, ",\"dur\":", c.dur);
    append_text_field(out, ",\"peaks\":", c.peaks);
    append_text_field(out, ",\"genres\":", c.genres);
    // The prefix already opens the moods array and the bpm prefix below closes it, so an empty
    // list comes out as "moods":[].
    out += c.cached ? ",\"cached\":true,\"moods\":[" : ",\"cached\":false,\"moods\":[";
    for (std::size_t i = 0; i < c.moods.size(); ++i) {
      if (i != 0) out += ',';
      json::append_json_string(out, c.moods[i]);
    }
    append_f64_field(out, "],\"bpm\":", c.bpm);
    // energy is a std::uint8_t and widens to 64 bits in the call, so 7 is written as the digit 7
    // and not as a character code.
    append_u64_field(out, ",\"energy\":", c.energy);
    append_text_field(out, ",\"descr\":", c.descr);
    append_text_field(out, ",\"kind\":", c.kind);
    append_text_field(out, ",\"src\":", c.src);
    append_text_field(out, ",\"en\":", c.en);
    out += '}';
  }
  if (e.trim) {
    const TrimInfo& t = *e.trim;
    // The opening brace belongs to whichever key comes first: path when there is one, else lead.
    // That way lead gets a comma only when something precedes it.
    if (t.path) {
      append_text_field(out, ",\"trim\":{\"path\":", *t.path);
      append_f64_field(out, ",\"lead\":", t.lead);
    } else {
      append_f64_field(out, ",\"trim\":{\"lead\":", t.lead);
    }
    append_f64_field(out, ",\"tail\":", t.tail);
    append_f64_field(out, ",\"dur\":", t.dur);
    out += '}';
  }
  append_u64_field(out, ",\"added\":", e.added);
  append_f64_field(out, ",\"dur\":", e.dur);
  out += '}';
}

std::string sound_entries_json_text(const std::vector<SoundEntry>& entries) {
  // Starts with the two brackets. An entry with an 8-byte name, 40-byte path, 3-byte ext and
  // 12-byte rel, without cloud or trim, adds 120 + 8 + 40 + 3 + 24 = 195. The sum only sizes the
  // reservation; if long peaks or escapes exceed it, the string grows and the output stays the
  // same.
  std::size_t estimate = 2;
  for (const SoundEntry& e : entries) {
    estimate += 120 + e.name.size() + e.path.size() + e.ext.size() + 2 * e.rel.size() + (e.cloud ? 400 : 0) +
                (e.trim ? 120 : 0);
  }
  std::string out;
  out.reserve(estimate);
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out += ',';
    append_sound_entry_json(out, entries[i]);
  }
  out += ']';
  return out;
}

}  // namespace zv
