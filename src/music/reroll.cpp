/*
 * Gives one section of a fitted job another track, or runs the job again on the sections it has. A
 * reroll reads the section from the stored state, gathers the keys of tracks already used and the
 * phrases spoken during it, and sends them to the music service. The track that comes back is
 * written into the state under a second check that nothing changed meanwhile, and then the job is
 * started. A refit skips the service and goes straight to that start.
 */
#include "music/reroll.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include "commands/reply.h"
#include "music/engine_runner.h"
#include "music/job_queue.h"
#include "music/phrases.h"
#include "music/service_client.h"
#include "music/state_report.h"
#include "subs/project_store.h"

namespace zv::music {
namespace fs = std::filesystem;

namespace {

double number_of(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return 0;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Returns a copy, so callers may edit or keep it without touching the state it came from.
json::Value sections_of(const json::Value& state) {
  const auto it = state.find("sections");
  return it != state.end() && it->is_array() ? *it : json::Value::array();
}

std::int64_t own_id(const json::Value& track) {
  const auto it = track.find("id");
  if (it == track.end() || !it->is_number_integer()) return 0;
  // Unsigned values are tested before the signed read below, because one above the signed maximum
  // would wrap to a negative id there.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  return it->get<std::int64_t>();
}

}  // namespace

// An own track with id 7 gives "own:7". A cloud track without a file name still gives the key
// "cloud:", which is not empty and so does get excluded.
std::string track_key(const json::Value& track) {
  if (!track.is_object()) return {};
  const auto src = track.find("src");
  if (src == track.end() || !src->is_string()) return {};
  if (*src == "own") return "own:" + std::to_string(own_id(track));
  if (*src == "cloud") {
    const auto file = track.find("file");
    return "cloud:" + (file != track.end() && file->is_string() ? file->get<std::string>() : std::string());
  }
  return {};
}

std::vector<std::string> reroll_exclude(const json::Value& section) {
  std::vector<std::string> out;
  if (!section.is_object()) return out;
  if (const auto tried = section.find("tried"); tried != section.end() && tried->is_array())
    for (const auto& t : *tried)
      if (t.is_string()) out.push_back(t.get<std::string>());
  const auto track = section.find("track");
  const auto key = track != section.end() ? track_key(*track) : std::string();
  // Only the current key is checked for being there already; repeats inside the stored list are
  // passed on as they are.
  if (!key.empty() && std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  return out;
}

json::Value phrases_in_section(const json::Value& phrases, double from, double to) {
  json::Value out = json::Value::array();
  if (!phrases.is_array()) return out;
  for (const auto& p : phrases) {
    const double start = number_of(p, "start"), end = number_of(p, "end");
    // Both comparisons are strict, so a phrase that merely touches an edge is left out: for a
    // section from 10 to 20, one that ends at 10 does not count.
    if (!(end > from && start < to)) continue;
    json::Value q = p;
    q["start"] = std::max(start - from, 0.0);
    // The end is not cut at the section's end. For a section from 10 to 20, a phrase from 8 to 12
    // becomes 0 to 2, and one from 18 to 23 becomes 8 to 13.
    q["end"] = end - from;
    out.push_back(std::move(q));
  }
  return out;
}

json::Value reroll_request(const json::Value& words, double from, double to, json::Value phrases, json::Value own,
                           const std::vector<std::string>& exclude) {
  json::Value req = json::Value::object();
  // A section from 4 to 5 is asked for as 1.5 rather than 1; reversed or equal bounds give 1.5
  // too.
  req["duration"] = std::max(to - from, 1.5);
  json::Value lang = "";
  if (words.is_object())
    if (const auto it = words.find("lang"); it != words.end()) lang = *it;
  req["lang"] = std::move(lang);
  req["phrases"] = std::move(phrases);
  req["own"] = std::move(own);
  req["one"] = true;
  req["style"] = "auto";
  req["exclude"] = exclude;
  return req;
}

Result<json::Value> music_reroll_worker(MusicState& music, std::string_view id, std::size_t n) {
  music.subs.app_handle_set.store(true, std::memory_order_release);
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  if (music_job_running(music, id)) return error("busy");

  const json::Value state = load_music_state(*folder);
  const json::Value sections = sections_of(state);
  if (n >= sections.size()) return error("no_section");
  // Refers into the local copy `sections`, which therefore has to live until the function is done
  // with it.
  const json::Value& section = sections[n];
  const double from = number_of(section, "from"), to = number_of(section, "to");
  const auto exclude = reroll_exclude(section);

  const json::Value words = subs::read_json(*folder / "words.json").value_or(nullptr);
  const json::Value phrases = phrases_in_section(phrases_to_json(phrases_from_words(words)), from, to);
  const auto reply = music_service_call(music.subs, reroll_request(words, from, to, phrases, own_tracks(state), exclude));
  // Only the code goes to the caller; the error's text is dropped.
  if (const auto* failed = std::get_if<subs::JobError>(&reply)) return error(failed->code);
  const auto& answer = std::get<json::Value>(reply);

  const auto got = answer.find("sections");
  // An accepted reply without a usable first section, or below without a track object in it, means
  // that the service had no other track to offer.
  if (got == answer.end() || !got->is_array() || got->empty() || !(*got)[0].is_object()) return error("no_other");
  const json::Value& first = (*got)[0];
  const auto track = first.find("track");
  if (track == first.end() || !track->is_object()) return error("no_other");

  // Written only when no run started meanwhile and the section is still the one asked about.
  bool written = false;
  // The callback sees the state as it is now, not the copy read before the service call. Each
  // early return leaves it unchanged and `written` false.
  update_music_state(music, *folder, [&](json::Value& s) {
    if (music_job_running(music, id)) return;
    json::Value now = sections_of(s);
    // The bounds identify the section, since index `n` may point at a different one after a new
    // plan. Exact comparison of doubles works because an untouched section reads back the same
    // numbers.
    if (n >= now.size() || !now[n].is_object() || number_of(now[n], "from") != from || number_of(now[n], "to") != to)
      return;
    json::Value& target = now[n];
    target["track"] = *track;
    if (const auto mood = first.find("mood"); mood != first.end()) target["mood"] = *mood;
    // `exclude` holds the earlier keys plus the track just replaced. The new track is not in it
    // yet; the next reroll adds it as the current one. With tried "own:7" and current "cloud:a",
    // both are stored here.
    target["tried"] = exclude;
    s["sections"] = std::move(now);
    // The remaining count is stored together with the day it was received, and both stay as they
    // were when the reply has none.
    if (const auto left = answer.find("left"); left != answer.end()) {
      s["left"] = *left;
      s["left_day"] = days_since_epoch(music);
    }
    written = true;
  });
  // Also the answer when the section was changed or removed while the service was working.
  if (!written) return error("busy");
  start_music_job(music, id, false);
  return music_state_report(music, id, *folder);
}

Result<json::Value> music_refit_job(MusicState& music, std::string_view id) {
  music.subs.app_handle_set.store(true, std::memory_order_release);
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  if (music_job_running(music, id)) return error("busy");
  // Without sections there is nothing to run on, so the job is not started.
  if (sections_of(load_music_state(*folder)).empty()) return error("no_plan");
  start_music_job(music, id, false);
  return commands::reply::nothing();
}

}  // namespace zv::music
