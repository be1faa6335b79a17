/*
 * Turns the chosen track of each section into a local file and writes the plan the fit engine
 * works from. The run loads the state once, resolves the tracks on its own copy of the sections,
 * and builds the plan from that copy, the phrases, the voice source and the levels. Saving comes
 * last, with the plan file first and the sections in the state after it. A track that cannot be
 * resolved therefore ends the run before anything is saved.
 */
#include "music/track_plan.h"

#include <cstdint>
#include <system_error>

#include "library/cloud_files.h"
#include "music/phrases.h"
#include "records/files.h"
#include "records/text.h"
#include "subs/project_store.h"

namespace zv::music {
namespace fs = std::filesystem;

namespace {

// An id that is an integer of the signed 64-bit range (a float or a larger value is none).
std::optional<std::int64_t> int_id(const json::Value& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// With duplicate ids the first entry wins, even if its file is missing and a later one's exists.
// The pointer leads into `own`, so it is good only while that list is neither changed nor
// destroyed.
const json::Value* first_own_entry(const json::Value& own, std::int64_t id) {
  if (!own.is_array()) return nullptr;
  for (const auto& entry : own) {
    if (!entry.is_object()) continue;
    const auto it = entry.find("id");
    if (it == entry.end()) continue;
    if (const auto e = int_id(*it); e && *e == id) return &entry;
  }
  return nullptr;
}

const json::Value* text_member(const json::Value& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? &*it : nullptr;
}

// Also takes a value that is no object, which lets the plan list a malformed section with nulls
// instead of dropping it.
json::Value member_or_null(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? json::Value(nullptr) : *it;
}

}  // namespace

double plan_under(const json::Value& state) {
  const auto it = state.find("under");
  return it != state.end() && it->is_number() ? it->get<double>() : 12.0;
}

// A stepped table on `under`: 8 or less gives -13, 16 or more gives -18, and between them, as with
// 10 or 12, it is -15. A missing value gives -15 as well, in line with the default of 12 that
// plan_under puts into the same plan.
int plan_target_music(const json::Value& state) {
  const auto it = state.find("under");
  if (it == state.end() || !it->is_number()) return -15;
  const double under = it->get<double>();
  if (under <= 8) return -13;
  if (under >= 16) return -18;
  return -15;
}

json::Value plan_voice_src(const fs::path& project_folder, const json::Value& project) {
  const auto kind = project.find("kind");
  if (kind != project.end() && kind->is_string() && kind->get<std::string>() == "timeline") {
    const auto segments = project_folder / "segments.tsv";
    // A timeline project without its segments file gets null here; its `media` entry is not tried
    // in its place.
    return files::is_regular(segments) ? json::Value(utf8_lossy(segments.native())) : json::Value(nullptr);
  }
  const auto media = project.find("media");
  if (media != project.end() && media->is_string() && files::is_regular(fs::path(media->get<std::string>())))
    return *media;
  return nullptr;
}

std::optional<subs::JobError> music_plan_run(MusicState& music, const fs::path& project_folder, const std::string& id) {
  const json::Value state = load_music_state(project_folder);
  json::Value own = member_or_null(state, "own");
  json::Value sections = json::Value::array();
  if (const auto it = state.find("sections"); it != state.end() && it->is_array()) sections = *it;

  const std::size_t n = sections.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Sent before the section is worked on: four sections report 0, 0.25, 0.5 and 0.75. The
    // division is sound because the loop body runs only when `n` is above zero.
    music_progress_emit(id, "tracks", static_cast<double>(i) / static_cast<double>(n));
    json::Value& section = sections[i];
    if (!section.is_object()) continue;  // nothing to record on a value that is no section
    std::optional<std::string> file;
    const auto track = section.find("track");
    // A section without a track object is allowed: it gets a null path and the run goes on.
    const bool has_track = track != section.end() && track->is_object();
    std::string src;
    if (has_track) {
      if (const auto* s = text_member(*track, "src")) src = s->get<std::string>();
      if (src == "cloud") {
        if (const auto* f = text_member(*track, "file")) {
          // A downloader set on the music state takes the place of the library's own. A failed
          // download leaves `file` empty, and the check below turns that into "no_track".
          auto got = music.cloud_download ? music.cloud_download(f->get<std::string>())
                                          : library::cloud_file_download(f->get<std::string>(), std::nullopt);
          if (got) file = *got;
        }
      } else if (src == "own") {
        const auto tid = track->find("id");
        const auto key = tid != track->end() ? int_id(*tid) : std::nullopt;
        if (key) {
          if (const auto* entry = first_own_entry(own, *key)) {
            // The path must still be a regular file, since the user's list may name one that has
            // been moved or deleted.
            if (const auto* p = text_member(*entry, "path"); p && files::is_regular(fs::path(p->get<std::string>())))
              file = p->get<std::string>();
          }
        }
      }
      // A track of an unknown `src` ends here too, as no branch above has set a file for it.
      if (!file) return subs::job_error("no_track", "");
    }
    if (has_track && src == "own") {
      json::Value& chosen = *track;
      // The id can be dereferenced without a test: an own track gets past the check above only if
      // its id was read and matched an entry. The title is then refreshed from that entry's
      // current name.
      if (const auto* entry = first_own_entry(own, *int_id(chosen["id"]))) {
        if (const auto* name = text_member(*entry, "name")) chosen["title"] = *name;
      }
    }
    section["path"] = file ? json::Value(*file) : json::Value(nullptr);  // may move `track`
  }

  json::Value phrases = json::Value::array();
  for (const auto& p : phrases_from_words(subs::read_json(project_folder / "words.json").value_or(nullptr)))
    phrases.push_back(json::Value{{"start", p.start}, {"end", p.end}});

  json::Value plan = json::Value::object();
  plan["duration"] = music_duration(project_folder);
  plan["sr"] = 48000;
  plan["phrases"] = std::move(phrases);
  plan["voice_src"] = plan_voice_src(project_folder, subs::read_project(project_folder));
  json::Value plan_sections = json::Value::array();
  // Read from the sections as updated above, so `file` is the path just resolved. One plan entry
  // is made per section, in the same order, so positions in the plan match those in the state.
  for (const auto& s : sections) {
    json::Value ps = json::Value::object();
    ps["from"] = member_or_null(s, "from");
    ps["to"] = member_or_null(s, "to");
    ps["file"] = member_or_null(s, "path");
    ps["mood"] = member_or_null(s, "mood");
    plan_sections.push_back(std::move(ps));
  }
  plan["sections"] = std::move(plan_sections);
  plan["under"] = plan_under(state);
  plan["target_voice"] = -20;
  plan["target_music"] = plan_target_music(state);

  const auto folder = music_folder(project_folder);
  const auto written = files::write_file_atomic(folder / "plan.json", json::to_pretty_json(plan));
  // If the plan cannot be written, the state keeps its former sections.
  if (!written) return subs::job_error("disk", written.error());

  std::error_code ec;
  fs::create_directories(folder, ec);
  // Puts the whole resolved list, with paths and refreshed titles, in place of the stored one; the
  // other entries of the state are left alone.
  update_music_state(music, project_folder, [&](json::Value& s) { s["sections"] = sections; });
  return std::nullopt;
}

}  // namespace zv::music
