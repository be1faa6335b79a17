/*
 * Keeps the record of each project in its folder and builds from it the summary that the pages
 * show. Changes go through update_project, which holds the folder's lock from the read to the
 * save; plain reads take no lock and count on the rename to show them either the old file or the
 * new one. subs_project_info joins that record with the media figures, the output files found on
 * disk and the set of active jobs, which it reads under active_mutex. list_subs_projects repeats
 * this for the project folders it finds.
 */
#include "subs/project_store.h"

#include <unistd.h>

#include <cstdint>
#include <limits>
#include <system_error>

#include "core/file_names.h"
#include "core/log.h"
#include "core/process_unique.h"
#include "records/files.h"
#include "records/json_cursor.h"
#include "records/text.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

// Word lists of long media are the largest files read here.
constexpr std::uint64_t kMaxProjectFileBytes = 256ull * 1024 * 1024;

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A path that is not valid UTF-8 is altered here, so the result is for display and JSON; file
// access in this code keeps using the fs::path.
std::string path_text(const fs::path& p) { return utf8_lossy(p.string()); }

// A value of another type counts as absent, so a damaged field costs its own value and not the
// whole project.
std::string string_or(const json::Value& obj, const char* key, std::string fallback = {}) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

// Gives none for a fraction, even 2.0, and for a negative number. Unsigned values are taken first
// because those above the signed 64-bit maximum would not survive the signed read below.
std::optional<std::uint64_t> non_negative_integer(const json::Value& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto v = it->get<std::int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// Integers and fractions both pass, so an fps of 25 and one of 23.976 are read alike.
double number_or_zero(const json::Value& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  return it->get<double>();
}

// Stages a job writes while it works: once no job runs for the project, a stored one of these
// means the job ended without its final state.
bool is_working_stage(std::string_view state) {
  // Final states such as "error", and "new" for a project not yet queued, are left out on purpose:
  // subs_project_info must show them unchanged when no job runs.
  return state == "queue" || state == "words" || state == "phrases" || state == "titles" || state == "place" ||
         state == "render";
}

// The media figures of a words.json or timeline.json: `dur`, `fps`, `w` and `h` of the top-level
// object, found by walking the text without building the rest of the value (the word list of a
// long film runs to megabytes). The text is checked as strictly as by the JSON reader, and a
// repeated key takes its last value, as there.
struct MediaFigures {
  // The caller tells these apart: unreadable and null make it try the next file, while other, a
  // valid value that is no object, ends the search with no figures.
  enum class Kind { unreadable, null, other, object } kind = Kind::unreadable;
  json::Value figures = json::Value::object();
};

// The kind stays unreadable until the whole text has passed, so each early return reports failure
// even when some figures were already collected.
MediaFigures media_figures(const fs::path& path) {
  MediaFigures out;
  auto bytes = files::read_regular_file(path, kMaxProjectFileBytes);
  if (!bytes) return out;
  json::Cursor c(*bytes, /*check_utf8=*/true);
  const auto first = c.skip_space();
  // A value that is no object is still walked to its end to prove the text valid. Among valid JSON
  // values just null begins with "n", so the first character is enough to tell it.
  if (first != '{') {
    if (!c.skip_value() || !c.end()) return out;
    out.kind = first == 'n' ? MediaFigures::Kind::null : MediaFigures::Kind::other;
    return out;
  }
  if (!c.enter()) return out;
  c.eat();
  bool first_key = true, more = false;
  std::string key;
  for (;;) {
    if (!c.next_key(first_key, key, more)) return out;
    if (!more) break;
    if (!c.object_colon()) return out;
    // These four values are built and the others are skipped in place, which keeps memory small
    // beside a long word list.
    if (key == "dur" || key == "fps" || key == "w" || key == "h") {
      json::Value v;
      if (!c.parse_value(v)) return out;
      out.figures[key] = std::move(v);
    } else if (!c.skip_value()) {
      return out;
    }
  }
  if (!c.end_object()) return out;
  c.leave();
  // Anything but space after the closing brace makes the file unreadable, although all its keys
  // have been read by then.
  if (!c.end()) return out;
  out.kind = MediaFigures::Kind::object;
  return out;
}

void set_look_kind(SubsState& state, const fs::path& folder, const char* kind) {
  update_project(state, folder, [kind](json::Value& project) { project["look_kind"] = kind; });
}

}  // namespace

fs::path projects_dir(const SubsState& state) { return state.music_app() / "Автомонтаж"; }

Result<fs::path> project_dir(const SubsState& state, std::string_view id) {
  // The id is checked before it is joined to a path, because a separator or ".." in it would lead
  // out of the projects folder.
  if (!is_safe_file_name(id)) return error("bad_id");
  auto folder = projects_dir(state) / fs::path(std::string(id));
  if (!is_regular(folder / "project.json")) return error("gone");
  return folder;
}

std::optional<json::Value> read_json(const fs::path& path) {
  auto bytes = files::read_regular_file(path, kMaxProjectFileBytes);
  if (!bytes) return std::nullopt;
  auto value = json::parse_json_bytes(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

json::Value read_project(const fs::path& folder) {
  auto project = read_json(folder / "project.json");
  return project ? std::move(*project) : json::Value::object();
}

void save_project(const fs::path& folder, const json::Value& project) {
  // The process id and a number unique within the process keep two writers off one temporary file,
  // as in "project.json.4120-7.tmp". It lies in the project folder because a rename is atomic
  // within one file system.
  const auto tmp = folder / ("project.json." + std::to_string(::getpid()) + "-" +
                             std::to_string(next_unique_number()) + ".tmp");
  (void)files::write_file_atomic(folder / "project.json", json::to_pretty_json(project), tmp);
}

bool update_project(SubsState& state, const fs::path& folder, const std::function<void(json::Value&)>& change) {
  // Held until the function returns, so the read, the change and the save are one step. Without it
  // two callers could start from the same text and the later save would undo the earlier change.
  auto lock = state.project_locks.lock(folder);
  const auto file = folder / "project.json";
  auto project = read_json(file);
  if (!project) {
    std::error_code ec;
    // When it cannot even be told whether the file exists, it is treated as existing. Starting
    // from an empty object in that case could replace a good project.
    if (fs::exists(file, ec) || ec) {
      std::error_code copy_ec;
      // One damaged copy is kept, the latest. The log line mentions it only if the copy was made;
      // the function returns false in both cases.
      fs::copy_file(file, folder / "project.json.bad", fs::copy_options::overwrite_existing, copy_ec);
      log_line("subs: " + path_text(file) + " не прочитался, изменение не записано" +
               (copy_ec ? std::string() : ", копия сохранена как project.json.bad"));
      return false;
    }
    project = json::Value::object();
  }
  change(*project);
  save_project(folder, *project);
  return true;
}

std::string timeline_project_name(std::string_view project, std::string_view timeline) {
  const auto p = sanitize_file_name(project);
  const auto t = sanitize_file_name(timeline);
  // "Film" and "Cut 1" give "Film — Cut 1"; with nothing left of the project name the timeline
  // name stands alone, without the dash.
  std::string name = p.empty() ? t : p + " — " + t;
  // The cut comes before the trimming because it can itself leave a space or a dot at the end.
  name = first_characters(name, 110);
  std::string trimmed(trim_unicode_space(name));
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
  // The name is later used as a folder name, so a result that is no safe file name is replaced
  // whole by the fixed one.
  if (is_safe_file_name(trimmed)) return trimmed;
  return "Таймлайн";
}

std::string canonical_path_text(const fs::path& path) {
  std::error_code ec;
  // The path has to exist to be resolved, so a deleted or unmounted file gives "", and media_key
  // gives "" for it as well.
  const auto resolved = fs::canonical(path, ec);
  if (ec) return {};
  return path_text(resolved);
}

SubsProjectInfo subs_project_info(SubsState& state, std::string_view id, const fs::path& folder) {
  const auto project = read_project(folder);
  auto media = media_figures(folder / "words.json");
  // words.json is the first source of the figures; timeline.json serves when the first is absent,
  // damaged or holds null. If neither gives an object, the figures keep their defaults.
  if (media.kind == MediaFigures::Kind::unreadable || media.kind == MediaFigures::Kind::null) {
    media = media_figures(folder / "timeline.json");
  }

  const auto mov_text = string_or(project, "mov");
  // A stored "mov" may point outside the project folder; without one the movie is out.mov inside
  // it.
  const fs::path mov = mov_text.empty() ? folder / "out.mov" : fs::path(mov_text);
  fs::path result = mov;
  // The main output is titles.json if present, then clips.tsv, and the movie last. The movie is
  // also reported on its own in info.mov.
  if (is_regular(folder / "titles.json")) result = folder / "titles.json";
  else if (is_regular(folder / "clips.tsv")) result = folder / "clips.tsv";
  std::optional<fs::path> srt;
  // The project's own subs.srt goes before the one beside the movie, whose name is the movie's
  // with ".srt" added: out.mov gives out.mov.srt.
  if (is_regular(folder / "subs.srt")) srt = folder / "subs.srt";
  else if (auto beside = fs::path(mov.string() + ".srt"); is_regular(beside)) srt = beside;

  bool running = false;
  {
    // The lock covers just the lookup, not the file reads. The one answer serves both the state
    // and info.running below, so they cannot contradict each other.
    std::lock_guard lock(state.active_mutex);
    running = state.active_subs_jobs.contains(std::string(id));
  }

  SubsProjectInfo info;
  info.id = std::string(id);
  info.dir = path_text(folder);
  info.name = string_or(project, "name");
  info.media = string_or(project, "media");
  info.created = non_negative_integer(project, "created").value_or(0);
  info.recipe = string_or(project, "recipe");
  info.state = string_or(project, "state");
  // The correction is made in the answer alone and project.json is left as it is: a stored
  // "render" with no active job is shown as "stopped".
  if (!running && is_working_stage(info.state)) info.state = "stopped";
  info.err = string_or(project, "err");
  info.err_text = string_or(project, "err_text");
  if (const auto it = project.find("heuristic"); it != project.end() && it->is_boolean()) info.heuristic = it->get<bool>();
  if (media.kind == MediaFigures::Kind::object) {
    info.dur = number_or_zero(media.figures, "dur");
    info.fps = number_or_zero(media.figures, "fps");
    info.w = static_cast<std::uint32_t>(non_negative_integer(media.figures, "w").value_or(0));
    info.h = static_cast<std::uint32_t>(non_negative_integer(media.figures, "h").value_or(0));
  }
  std::error_code ec;
  // An empty file counts as no output yet. The check is on the size and not on the type, and a
  // failed size query leaves both fields unset.
  if (const auto size = fs::file_size(result, ec); !ec && size != 0) {
    info.out = path_text(result);
    if (const auto t = file_modified_time(result)) {
      info.out_mtime = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(*t).count());
    }
  }
  if (const auto size = fs::file_size(mov, ec); !ec && size != 0) info.mov = path_text(mov);
  if (srt) info.srt = path_text(*srt);
  info.running = running;
  const auto kind = string_or(project, "kind");
  // A project without a stored kind was made from a media file; start_subs_job writes no such
  // field.
  info.kind = kind.empty() ? "file" : kind;
  info.project = string_or(project, "project");
  info.timeline = string_or(project, "timeline");
  info.placed = string_or(project, "placed");
  info.place_err = string_or(project, "place_err");
  if (const auto it = project.find("lost_edits"); it != project.end() && it->is_number_integer()) {
    // Values stored as signed, negative ones included, pass as they are. An unsigned one above the
    // signed 64-bit maximum cannot be represented and leaves the default.
    if (!it->is_number_unsigned()) info.lost_edits = it->get<std::int64_t>();
    else if (it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      info.lost_edits = static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
  }
  info.look_kind = string_or(project, "look_kind");
  return info;
}

std::vector<SubsProjectInfo> list_subs_projects(SubsState& state, const fs::path& dir) {
  std::vector<SubsProjectInfo> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // A read error ends the loop without throwing, and the projects found up to then are returned.
  for (; !ec && it != end; it.increment(ec)) {
    const auto name = path_text(it->path().filename());
    if (!is_regular(it->path() / "project.json") || !is_safe_file_name(name)) continue;
    out.push_back(subs_project_info(state, name, it->path()));
  }
  return out;
}

void set_look_kind_fx(SubsState& state, const fs::path& folder) { set_look_kind(state, folder, "fx"); }
void set_look_kind_live(SubsState& state, const fs::path& folder) { set_look_kind(state, folder, "live"); }

}  // namespace zv::subs
