/*
 * Prepares the input of the engine's words step and ties its result to the cut it was made from.
 * ensure_words takes an existing words.json as finished work, and sync_timeline deletes that file
 * when the cut's signature changes, so the next ensure_words runs the engine again from the stored
 * timeline.json. Where the cut may have changed, sync_timeline therefore has to run first.
 */
#include "subs/words.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "core/process_unique.h"
#include "records/files.h"
#include "records/text.h"
#include "subs/bridge_jobs.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

// The shortest decimal that reads back to the same double: 12.5, 3, 0.
std::string shortest(double v) {
  // to_chars ignores the locale, so the decimal sign is a point whatever the user's language.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// The fallback key is read only when the first is absent: {"in": "x", "src_in": 5} gives 0, not 5.
double number_of(const json::Value& obj, const char* key, const char* fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) it = obj.find(fallback);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0;
}

double number_or_zero(const json::Value& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0;
}

std::string pixels(const json::Value& obj, const char* key) {
  double v = number_or_zero(obj, key);
  // Written as a negation so that NaN becomes 0 too. Both limits come before the cast because
  // converting a double outside the integer's range is undefined; 1919.9 gives "1919".
  if (!(v >= 0)) v = 0;
  if (v > 4294967295.0) v = 4294967295.0;
  return std::to_string(static_cast<std::uint64_t>(v));
}

std::string string_or_empty(const json::Value& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Status write_through_temporary(const fs::path& path, std::string_view text) {
  // The temporary lies beside its target because a rename is atomic only within one filesystem;
  // the number keeps simultaneous writers apart.
  const auto tmp = fs::path(path.string() + "." + std::to_string(next_unique_number()) + ".tmp");
  return files::write_file_atomic(path, text, tmp);
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.string()); }

}  // namespace

std::optional<std::string> segment_tsv_line(const json::Value& segment) {
  if (!segment.is_object()) return std::nullopt;
  const auto path = segment.find("path");
  if (path == segment.end() || !path->is_string()) return std::nullopt;
  const auto& text = path->get_ref<const std::string&>();
  // A TAB or LF inside the path would split the row into extra columns or lines.
  if (text.empty() || text.find_first_of("\t\n") != std::string::npos) return std::nullopt;
  // {"path": "/a.wav", "in": 1.5, "out": 4, "at": 0} gives the columns /a.wav, 1.5, 4, 0; a
  // missing time counts as 0.
  return text + "\t" + shortest(number_of(segment, "in", "src_in")) + "\t" +
         shortest(number_of(segment, "out", "src_out")) + "\t" + shortest(number_of(segment, "at", "start")) + "\n";
}

std::string timeline_cut_signature(const json::Value& snapshot) {
  json::Value sig = json::Value::array();
  // Absent keys become null, so each value keeps its place: {"segments": [], "fps": 25} gives
  // [[],null,25]. Names and frame size are left out, so changing them alone does not discard the
  // words.
  for (const char* key : {"segments", "dur", "fps"}) {
    if (!snapshot.is_object()) {
      sig.push_back(nullptr);
      continue;
    }
    const auto it = snapshot.find(key);
    sig.push_back(it == snapshot.end() ? json::Value(nullptr) : *it);
  }
  return json::to_json_text(sig);
}

StepResult ensure_words(const JobContext& job, const fs::path& folder) {
  if (files::is_regular(folder / "words.json")) return StepResult::success();
  const auto project = read_project(folder);
  const auto kind = project.find("kind");
  if (kind != project.end() && kind->is_string() && kind->get<std::string>() == "timeline") {
    const auto timeline = read_json(folder / "timeline.json");
    if (!timeline) return StepResult::failure(job_error("no_media", ""));
    const auto segments = timeline->find("segments");
    if (segments == timeline->end() || !segments->is_array()) return StepResult::failure(job_error("no_media", ""));
    std::string tsv;
    // Segments without a usable path are left out; the step fails only when none remains.
    for (const auto& segment : *segments) {
      if (auto line = segment_tsv_line(segment)) tsv += *line;
    }
    if (tsv.empty()) return StepResult::failure(job_error("no_media", ""));
    const auto tsv_path = folder / "segments.tsv";
    // The engine must never run on the segments of an older cut.
    if (auto written = write_through_temporary(tsv_path, tsv); !written) {
      log_line("subs: " + job.id + " — segments.tsv не записан: " + written.error());
      return StepResult::failure(job_error("no_media", "segments.tsv: " + written.error()));
    }
    return subs_spawn_engine(job, {"subs", "words", path_text(tsv_path), path_text(folder), "--dur",
                                   shortest(number_or_zero(*timeline, "dur")), "--w", pixels(*timeline, "w"), "--h",
                                   pixels(*timeline, "h"), "--fps", shortest(number_or_zero(*timeline, "fps"))});
  }
  // Projects of any other kind, or with none, are read straight from their media file.
  const auto media = string_or_empty(project, "media");
  if (media.empty() || !files::is_regular(media)) return StepResult::failure(job_error("no_media", ""));
  return subs_spawn_engine(job, {"subs", "words", media, path_text(folder)});
}

StepResult sync_timeline(SubsState& state, const fs::path& folder) {
  const auto project = read_project(folder);
  auto answer = subs_bridge_job(state, "timeline", json::Value::object());
  if (!answer) {
    const auto& code = answer.error();
    // "no_bridge" and "offline" both become "offline" and other codes "bridge"; the bridge's own
    // code goes along as the detail.
    return StepResult::failure(job_error(code == "no_bridge" || code == "offline" ? "offline" : "bridge", code));
  }
  const json::Value now = answer->is_object() ? *answer : json::Value::object();
  // Compared before anything is written, so a foreign timeline leaves the project's snapshot and
  // words as they were.
  if (string_or_empty(project, "project") != string_or_empty(now, "project") ||
      string_or_empty(project, "timeline") != string_or_empty(now, "name")) {
    return StepResult::failure(job_error("other_timeline", ""));
  }
  // The old snapshot has to be compared before the new one replaces it below. With no readable old
  // snapshot nothing is thrown away.
  if (const auto old = read_json(folder / "timeline.json");
      old && timeline_cut_signature(*old) != timeline_cut_signature(*answer)) {
    std::error_code ec;
    fs::remove(folder / "words.json", ec);
    fs::remove(folder / "resp.txt", ec);
    // The phrases were made from the deleted words, so their mark goes with them.
    update_project(state, folder, [](json::Value& p) { p.erase("phrases_ok"); });
    log_line("subs: таймлайн перемонтирован — слова заново");
  }
  (void)write_through_temporary(folder / "timeline.json", json::to_pretty_json(*answer));
  return StepResult::success();
}

}  // namespace zv::subs
