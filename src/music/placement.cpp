/*
 * Puts a job's fitted music clips on the timeline in Resolve and takes them off again, through
 * bridge tasks. Placing syncs the timeline, turns clip times from seconds into frames, empties the
 * tracks of the last placement, sends the new clips and stores the track names found in the
 * answer. Unplacing reads that stored list, empties the same tracks and then drops the list. The
 * `placed` entry of the job's state is thus the link between the two calls.
 */
#include "music/placement.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "music/job_queue.h"
#include "music/state_report.h"
#include "subs/bridge_jobs.h"
#include "subs/project_store.h"
#include "subs/words.h"

namespace zv::music {
namespace fs = std::filesystem;

namespace {

double number_or_zero(const json::Value& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
}

// JSON has no infinity or NaN, so a product that overflowed is sent as null.
json::Value whole_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// Empties every track of `names` of our clips; outcomes go to `each` until it answers false.
template <class F>
void remove_tracks(MusicState& music, const std::vector<std::string>& names, F each) {
  for (const auto& name : names) {
    json::Value args = json::Value::object();
    args["track"] = name;
    if (!each(subs::bridge_task_with_retry(music.subs, "audio_remove", args))) return;
  }
}

}  // namespace

json::Value placements_to_frames(const json::Value& clips, double fps) {
  json::Value out = json::Value::array();
  if (!clips.is_array()) return out;
  for (const auto& c : clips) {
    const json::Value none = json::Value::object();
    const json::Value& clip = c.is_object() ? c : none;
    const auto path = clip.find("path");
    json::Value p = json::Value::object();
    p["file"] = path != clip.end() ? *path : json::Value("");
    // At 25 fps a start of 1.5 s is 37.5 frames and becomes frame 38.
    p["frame"] = whole_or_null(std::round(number_or_zero(clip, "start") * fps));
    // A length of 0.01 s at 25 fps rounds to 0 and is raised to 1. The rounded value must stay the
    // first argument of std::max: that way a NaN comes through and ends as null, where the other
    // order would turn it into 1.
    p["frames"] = whole_or_null(std::max(std::round(number_or_zero(clip, "len") * fps), 1.0));
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> placed_track_names(const json::Value& placed) {
  std::vector<std::string> out;
  if (!placed.is_array()) return out;
  for (const auto& v : placed)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

json::Value placed_from_reply(const json::Value& answer) {
  json::Value out = json::Value::array();
  if (!answer.is_object()) return out;
  // A `tracks` array settles the answer even when it is empty; the single `track` is looked at
  // only without such an array.
  if (const auto tracks = answer.find("tracks"); tracks != answer.end() && tracks->is_array()) {
    for (const auto& t : *tracks) {
      if (t.is_string()) {
        out.push_back(t);
      } else if (t.is_object()) {
        // The name is taken whatever its type; placed_track_names drops what is not text when the
        // list is read back.
        if (const auto name = t.find("track"); name != t.end()) out.push_back(*name);
      }
    }
    return out;
  }
  if (const auto track = answer.find("track"); track != answer.end()) out.push_back(*track);
  return out;
}

Result<json::Value> place_music_job(MusicState& music, std::string_view id) {
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  if (music_job_running(music, id)) return error("busy");
  const auto project = subs::read_project(*folder);
  if (const auto kind = project.find("kind"); kind == project.end() || *kind != "timeline") return error("no_timeline");

  const auto synced = subs::sync_timeline(music.subs, *folder);
  if (!synced.ok()) {
    // The bridge's own "no project open in Resolve" is the same answer as a media project's.
    if (synced.error->code == "bridge" && synced.error->text == "no_timeline") return error("no_timeline");
    return error(synced.error->code);
  }
  const auto timeline = subs::read_json(*folder / "timeline.json").value_or(json::Value::object());
  const auto fps_it = timeline.find("fps");
  const double fps = fps_it != timeline.end() && fps_it->is_number() ? fps_it->get<double>() : 0.0;
  // Written as a negation so that NaN is refused as well. A missing or non-numeric rate became 0
  // above and ends here too.
  if (!(fps > 1)) return error("no_timeline");

  const json::Value clips = read_music_clips(*folder);
  // Checked before any track is emptied, so a job without clips leaves the earlier placement as it
  // is.
  if (clips.empty()) return error("no_out");

  // The earlier placement first; what became of it does not stop the new one.
  remove_tracks(music, placed_track_names(load_music_state(*folder).value("placed", json::Value())),
                [](const Result<json::Value>&) { return true; });

  json::Value args = json::Value::object();
  args["clips"] = placements_to_frames(clips, fps);
  args["name"] = kMusicTrackName;
  const auto answer = subs::bridge_task_with_retry(music.subs, "audio_place", args);
  if (!answer) return error(answer.error());
  // Stored only once the bridge has answered. After a failed placement the older names stay in the
  // state, and the next call goes over those tracks again.
  update_music_state(music, *folder, [&](json::Value& s) { s["placed"] = placed_from_reply(*answer); });
  return music_state_report(music, id, *folder);
}

Result<json::Value> unplace_music_job(MusicState& music, std::string_view id) {
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  std::optional<std::string> failed;
  remove_tracks(music, placed_track_names(load_music_state(*folder).value("placed", json::Value())),
                [&](const Result<json::Value>& outcome) {
                  // The first failure ends the loop, and its text becomes the error of the whole
                  // call.
                  if (!outcome) failed = outcome.error();
                  return bool(outcome);
                });
  // Leaving here keeps the full `placed` list, so a repeated call starts again from the first
  // track, including those already emptied.
  if (failed) return error(*failed);
  update_music_state(music, *folder, [](json::Value& s) { s.erase("placed"); });
  return music_state_report(music, id, *folder);
}

}  // namespace zv::music
