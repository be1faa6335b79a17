/*
 * Turns the timeline the bridge reports into a project folder and carries out the actions on it.
 * Attach and status share one lookup, which asks the bridge for the timeline and derives the id
 * and the folder from its project and timeline names; place and unplace start from an id and get
 * the folder from project_dir. Attach, place and unplace answer with the record read after their
 * change, so the caller sees the stored state.
 */
#include "subs/timeline_project.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/process_unique.h"
#include "records/files.h"
#include "records/subs_records.h"
#include "records/text.h"
#include "subs/bridge_jobs.h"
#include "subs/placement.h"
#include "subs/project_store.h"
#include "subs/words.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

// A missing key, a value that is no string and a non-object all give "", so callers can read
// bridge answers and project files without checking their shape first.
std::string text_of(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return {};
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::uint64_t unix_seconds_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0; a plain cast would wrap the negative count to a huge number.
  return s.count() > 0 ? static_cast<std::uint64_t>(s.count()) : 0;
}

struct TimelineProject {
  json::Value timeline;
  std::string id;
  fs::path folder;
};

Result<TimelineProject> current_timeline_project(SubsState& state) {
  auto timeline = subs_bridge_job(state, "timeline", json::Value::object());
  if (!timeline) return std::move(timeline).take_error();
  TimelineProject out;
  out.id = timeline_project_name(text_of(*timeline, "project"), text_of(*timeline, "name"));
  out.folder = projects_dir(state) / fs::path(out.id);
  // Moved only after the id has been built from its names.
  out.timeline = std::move(*timeline);
  return out;
}

json::Value project_record(SubsState& state, std::string_view id, const fs::path& folder) {
  return subs_job_to_json(subs_project_info(state, id, folder));
}

std::string string_path(const fs::path& p) { return utf8_lossy(p.string()); }

}  // namespace

Result<json::Value> attach_timeline_project(SubsState& state) {
  auto found = current_timeline_project(state);
  if (!found) return std::move(found).take_error();
  const auto& folder = found->folder;
  // This first look takes no lock, so attaching to a project that already exists does not wait for
  // other work on its folder.
  if (!files::is_regular(folder / "project.json")) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return error(ec.message());
    // Under the folder's lock, so two attaches at once make the project once.
    const auto lock = state.project_locks.lock(folder);
    // Looked at again because another attach may have made the project while this one waited for
    // the lock.
    if (!files::is_regular(folder / "project.json")) {
      const auto tmp = fs::path(folder / ("timeline.json." + std::to_string(next_unique_number()) + ".tmp"));
      (void)files::write_file_atomic(folder / "timeline.json", json::to_pretty_json(found->timeline), tmp);
      json::Value project = json::Value::object();
      project["kind"] = "timeline";
      project["project"] = text_of(found->timeline, "project");
      project["timeline"] = text_of(found->timeline, "name");
      project["name"] = text_of(found->timeline, "name");
      project["created"] = unix_seconds_now();
      project["recipe"] = "";
      project["state"] = "new";
      project["left"] = -2;
      project["media"] = "";
      // Written last, because project.json is what marks the project as made: an attach that stops
      // earlier leaves a folder the next attach still completes.
      save_project(folder, project);
    }
  }
  return project_record(state, found->id, folder);
}

json::Value current_timeline_status(SubsState& state) {
  json::Value reply = json::Value::object();
  auto found = current_timeline_project(state);
  if (!found) {
    reply["ok"] = false;
    // The bridge's error becomes part of the answer here, where attach returns it as an error.
    reply["err"] = found.error();
    return reply;
  }
  reply["ok"] = true;
  reply["tl"] = found->timeline;
  reply["id"] = found->id;
  reply["proj"] = files::is_regular(found->folder / "project.json") ? project_record(state, found->id, found->folder)
                                                                   : json::Value(nullptr);
  return reply;
}

Result<json::Value> place_project_subtitles(SubsState& state, std::string_view id) {
  auto folder = project_dir(state, id);
  if (!folder) return std::move(folder).take_error();
  if (!files::is_regular(*folder / "titles.json") && !files::is_regular(*folder / "clips.tsv")) return error("no_out");
  {
    // The scope ends before the bridge is called, so the table is not locked while the subtitles
    // are being placed.
    std::lock_guard lock(state.active_mutex);
    if (state.active_subs_jobs.contains(std::string(id))) return error("busy");
  }
  // Must come before placing: it refuses when another timeline is open, and it drops the stored
  // words when the cut has changed.
  if (const auto synced = sync_timeline(state, *folder); !synced.ok()) return error(synced.error->code);
  // A project without look_kind reads as "" and so gets titles.
  if (text_of(read_project(*folder), "look_kind") == "fx") {
    place_subtitle_clips(state, id, *folder);
  } else {
    place_subtitle_titles(state, id, *folder, true);
  }
  return project_record(state, id, *folder);
}

Result<json::Value> unplace_project_subtitles(SubsState& state, std::string_view id) {
  auto folder = project_dir(state, id);
  if (!folder) return std::move(folder).take_error();
  json::Value args = json::Value::object();
  args["track"] = text_of(read_project(*folder), "placed");
  if (auto removed = subs_bridge_job(state, "remove", std::move(args)); !removed) return std::move(removed).take_error();
  // Cleared only after the bridge has removed the subtitles; a failed removal keeps the track's
  // name for another try.
  update_project(state, *folder, [](json::Value& project) { project["placed"] = ""; });
  return project_record(state, id, *folder);
}

Result<json::Value> grab_timeline_frame(SubsState& state) {
  const auto studio = state.studio_data();
  if (!studio) return error("disk");
  const auto dir = *studio / "subs_frame";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error(ec.message());
  // fetch_add gives the count before this grab, so grabs 0, 1, 2 write frame0, frame1, frame0, and
  // two grabs in a row have different paths.
  const auto n = state.frame_grabs.fetch_add(1, std::memory_order_relaxed);
  const auto target = dir / ("frame" + std::to_string(n & 1) + ".jpg");
  // Without this, the file check after the bridge call could be met by the picture from two grabs
  // earlier.
  fs::remove(target, ec);
  json::Value args = json::Value::object();
  args["path"] = string_path(target);
  auto answer = subs_bridge_job(state, "frame", std::move(args));
  if (!answer) return std::move(answer).take_error();
  if (!files::is_regular(target)) return error("frame");
  json::Value reply = json::Value::object();
  reply["path"] = string_path(target);
  // The iterator is used only when the answer is an object; an answer without "tc" gives null and
  // the grab still succeeds.
  const auto tc = answer->is_object() ? answer->find("tc") : answer->end();
  reply["tc"] = answer->is_object() && tc != answer->end() ? *tc : json::Value(nullptr);
  return reply;
}

}  // namespace zv::subs
