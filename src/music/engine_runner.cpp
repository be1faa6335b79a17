/*
 * Carries out one music run on the job's thread. A full run first brings the timeline and words up
 * to date, sends the service a request built from the project's files and stores the reply in
 * state.json; a shorter run skips straight to track planning. Both then start the fit engine as a
 * child process and fold its output lines into one outcome. The steps share their results through
 * the project folder, so their order matters, and the first error returned ends the run.
 */
#include "music/engine_runner.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "core/log.h"
#include "music/phrases.h"
#include "music/service_client.h"
#include "music/track_plan.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "records/text.h"
#include "subs/engine_runner.h"
#include "subs/numbers.h"
#include "subs/project_store.h"
#include "subs/words.h"

namespace zv::music {
namespace fs = std::filesystem;

namespace {

using subs::JobError;

// Everything is read from disk at the moment of the call, so it must come after the words step. A
// missing words.json reads as null here, which gives an empty `lang` and no phrases instead of an
// error.
json::Value music_request(const fs::path& project_folder) {
  const json::Value state = load_music_state(project_folder);
  const json::Value words = subs::read_json(project_folder / "words.json").value_or(nullptr);
  json::Value req = json::Value::object();
  const double duration = music_duration(project_folder);
  // JSON has no NaN or infinity, so a length that is not finite goes out as null.
  req["duration"] = std::isfinite(duration) ? json::Value(duration) : json::Value(nullptr);
  json::Value lang = "";
  if (words.is_object()) {
    if (const auto it = words.find("lang"); it != words.end()) lang = *it;
  }
  req["lang"] = std::move(lang);
  req["phrases"] = phrases_to_json(phrases_from_words(words));
  req["own"] = own_tracks(state);
  const auto one = state.find("one");
  // True only for a stored JSON true; a missing key or a number such as 1 counts as false.
  req["one"] = one != state.end() && one->is_boolean() && one->get<bool>();
  req["style"] = "auto";
  return req;
}

// Sections and prompts are replaced whole, with empty arrays when the reply lacks them, so nothing
// of an earlier reply is left among the new ones.
void store_reply(MusicState& music, const fs::path& project_folder, const json::Value& reply) {
  update_music_state(music, project_folder, [&](json::Value& s) {
    const auto sections = reply.find("sections");
    s["sections"] = sections != reply.end() ? *sections : json::Value::array();
    const auto prompts = reply.find("prompts");
    s["prompts"] = prompts != reply.end() ? *prompts : json::Value::array();
    // `left` and `left_day` change together, so the day always belongs to the stored value; a
    // reply without `left` keeps the earlier pair.
    if (const auto left = reply.find("left"); left != reply.end()) {
      s["left"] = *left;
      s["left_day"] = days_since_epoch(music);
    }
    s.erase("placed");
  });
}

// Blocks until the engine process has exited; an empty result means success. The id's entry in the
// registry goes from 0 to the child's pid and is erased on each path that created it, since one
// left behind would make the next run of this id "busy".
std::optional<JobError> run_fit_engine(MusicState& music, const fs::path& project_folder, const std::string& id) {
  const auto studio = music.subs.studio_data();
  const auto program = studio ? subs::engine_executable(*studio) : fs::path();
  // `studio` is tested first because the later operands dereference it.
  const bool present = studio && files::is_regular(program) &&
                       files::is_regular(*studio / "helper" / "vidazodi" / "_internal" / "music" / "zvmusic.py");
  if (!present) {
    log_line("music: нет движка подгонки (ZV_MUSIC_PY=" + debug_optional_text(std::getenv("ZV_MUSIC_PY")) +
             ", ZV_MUSIC_SCRIPT=" + debug_optional_text(std::getenv("ZV_MUSIC_SCRIPT")) + ")");
    return subs::job_error("no_engine", "");
  }

  platform::ChildSpec spec;
  spec.program = program;
  spec.args = {"music", "fit", project_folder.string()};
  // Python then writes UTF-8 whatever the system locale is; the loop below stops reading at the
  // first line that is not valid UTF-8.
  spec.env["PYTHONUTF8"].emplace("1");
  spec.env["PYTHONIOENCODING"].emplace("utf-8");
  spec.stdin_mode = platform::StdinMode::null_device;
  spec.stderr_mode = platform::StderrMode::discard;
  spec.log_area = "music: ";

  subs::SubsState& side = music.subs;
  {
    std::lock_guard lock(side.engines_mutex);
    // The id is claimed with pid 0 before the spawn. A second engine for the same id is refused,
    // and an entry that has vanished after the spawn shows that a cancel came in between.
    if (!side.running_engines.try_emplace(id, 0).second)
      return subs::job_error("busy", "движок этой задачи уже работает");
  }
  auto child = platform::spawn_child(spec);
  if (!child) {
    std::lock_guard lock(side.engines_mutex);
    side.running_engines.erase(id);
    return subs::job_error("no_engine", child.error());
  }
  {
    std::lock_guard lock(side.engines_mutex);
    const auto it = side.running_engines.find(id);
    if (it == side.running_engines.end()) child->kill_group();  // cancelled while it started
    else it->second = child->pid();
  }
  // A cancel that came before the engine was registered would otherwise wait for its first line.
  if (subs::is_cancelled(side, id)) child->kill_group();

  FitOutcome outcome;
  for (;;) {
    auto read = child->read_line();
    if (read.kind != platform::ChildRead::Kind::line) break;
    if (!json::is_utf8(read.text)) break;  // ends the reading like the end of the output
    // This check runs only when a line arrives; a silent engine is stopped through its registered
    // pid instead.
    if (subs::is_cancelled(side, id)) {
      child->kill_group();
      break;
    }
    apply_fit_line(id, read.text, outcome);
  }
  // Reading may have ended while the engine still writes, and a process writing to an open pipe
  // that nobody reads can block and never exit.
  child->close_output();
  {
    // The entry goes before the final wait, so a cancel cannot signal a pid that the system has
    // meanwhile given to another process.
    std::lock_guard lock(side.engines_mutex);
    side.running_engines.erase(id);
  }
  // Out of the registry a cancel no longer reaches the process: the wait watches the mark itself.
  while (!child->await_exit(std::chrono::milliseconds(100))) {
    if (subs::is_cancelled(side, id)) child->kill_group();
  }
  (void)child->wait();

  // A cancel wins over whatever the engine reported: even after DONE the job ends as "stopped".
  // The exit status is not consulted, so a process that ends without DONE or ERR is an engine
  // error.
  if (subs::is_cancelled(side, id)) return subs::job_error("stopped", "");
  if (!outcome.decided) return subs::job_error("engine", "движок завершился без ответа");
  return outcome.error;
}

}  // namespace

// An entry that is not an object still yields all five keys, as nulls. Other keys of an entry are
// not sent.
json::Value own_track(const json::Value& entry) {
  json::Value t = json::Value::object();
  for (const char* key : {"id", "name", "folder", "dur", "tags"}) {
    json::Value v = nullptr;
    if (entry.is_object()) {
      const auto it = entry.find(key);
      if (it != entry.end()) v = *it;
    }
    t[key] = std::move(v);
  }
  return t;
}

json::Value own_tracks(const json::Value& state) {
  json::Value own = json::Value::array();
  if (const auto it = state.find("own"); it != state.end() && it->is_array())
    for (const auto& e : *it) own.push_back(own_track(e));
  return own;
}

std::int64_t days_since_epoch(const MusicState& music) {
  // Integer division drops the started day: 86399 seconds give 0, 86400 give 1.
  const std::int64_t secs = music.unix_seconds
                                ? music.unix_seconds()
                                : std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
  return secs < 0 ? 0 : secs / 86400;
}


std::string debug_optional_text(const char* value) {
  if (!value || !json::is_utf8(value)) return "None";
  std::string out = "Some(\"";
  for (const unsigned char c : std::string_view(value)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\")";
  return out;
}

// Trimming comes first, so a bare "PROGRESS" or "ERR" loses the space its prefix needs and is
// ignored, as is any other unknown line. "PROGRESS 0.4 x" reports 0.4, and "ERR bad_file cannot
// open" gives code "bad_file" with text "cannot open".
void apply_fit_line(std::string_view id, std::string_view raw, FitOutcome& outcome) {
  const auto line = trim_unicode_space(raw);
  if (line.size() >= 9 && line.starts_with("PROGRESS ")) {
    const auto tokens = split_unicode_space(line.substr(9));
    double v = tokens.empty() ? 0 : subs::parse_decimal(tokens[0]).value_or(0);
    if (!(v >= 0)) v = 0;  // negative or NaN
    if (v > 1) v = 1;
    music_progress_emit(id, "fit", v);
  } else if (line.size() >= 4 && line.starts_with("DONE")) {
    outcome = FitOutcome{true, std::nullopt};
  } else if (line.size() >= 4 && line.starts_with("ERR ")) {
    const auto rest = line.substr(4);
    const auto space = rest.find(' ');
    outcome = FitOutcome{true, space == std::string_view::npos
                                   ? subs::job_error(rest, "")
                                   : subs::job_error(rest.substr(0, space), rest.substr(space + 1))};
  }
}

std::optional<JobError> music_engine_runner(MusicState& music, const fs::path& project_folder, bool full_run,
                                            const std::string& id) {
  // Held to the end of the function, so a job behind this one waits through its service call and
  // engine too.
  std::lock_guard run_lock(music.engine_lock);
  const json::Value project = subs::read_project(project_folder);
  const auto kind = project.find("kind");
  const bool timeline = kind != project.end() && kind->is_string() && kind->get<std::string>() == "timeline";

  if (full_run) {
    if (timeline) {
      const auto synced = subs::sync_timeline(music.subs, project_folder);
      if (synced.error) return synced.error;
    }
    if (!files::is_regular(project_folder / "words.json")) {
      set_music_stage(music, project_folder, id, "words");
      std::vector<std::string> info;
      const auto words = subs::ensure_words(subs::JobContext{music.subs, id, info}, project_folder);
      if (words.error && words.error->code != "no_speech") return words.error;
    }
    set_music_stage(music, project_folder, id, "pick");
    auto reply = music_service_call(music.subs, music_request(project_folder));
    if (auto* err = std::get_if<JobError>(&reply)) return *err;
    store_reply(music, project_folder, std::get<json::Value>(reply));
  }

  // A stage is stored before its step begins because music_queue_runner copies it into `err_step`
  // when the step fails.
  set_music_stage(music, project_folder, id, "tracks");
  if (auto err = music_plan_run(music, project_folder, id)) return err;
  set_music_stage(music, project_folder, id, "fit");
  return run_fit_engine(music, project_folder, id);
}

}  // namespace zv::music
