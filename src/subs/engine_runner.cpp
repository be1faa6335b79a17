/*
 * Runs the subtitle engine as a child process for one job step and turns its output lines into
 * progress events and a final result. subs_spawn_engine enters the job in the running_engines
 * table, starts the child, feeds each line to apply_engine_line and then waits for the exit.
 * cancel_job works against it from another thread through two shared records: the mark in
 * cancelled_jobs and the table entry, whose removal tells the runner that a cancel came. The
 * launch settings and stop_editor also serve the subtitle editor.
 */
#include "subs/engine_runner.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/events.h"
#include "core/log.h"
#include "core/service_clients.h"
#include "records/files.h"
#include "records/json.h"
#include "records/subs_records.h"
#include "records/text.h"
#include "subs/numbers.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

// Follows links, so a link to a missing target counts as absent; errors give false instead of an
// exception.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec)) && !ec;
}


StepResult stopped() { return StepResult::failure(job_error("stopped", "")); }

}  // namespace

fs::path engine_executable(const fs::path& studio_dir) { return studio_dir / "helper" / "vidazodi" / "vidazodi"; }

fs::path engine_script(const fs::path& studio_dir) {
  return studio_dir / "helper" / "vidazodi" / "_internal" / "subs" / "studio_subs.py";
}

// Both the program and its script must be there, so a half-installed engine is reported as none.
// The working directory is the program's own folder.
std::optional<EngineCommand> subs_engine_paths(const SubsState& state) {
  const auto studio = state.studio_data();
  if (!studio) return std::nullopt;
  const auto program = engine_executable(*studio);
  if (!entry_exists(program) || !entry_exists(engine_script(*studio))) return std::nullopt;
  return EngineCommand{program, {}, program.parent_path()};
}

void emit_subs_progress(const SubsState& state, std::string_view id, std::string_view stage, std::string_view text,
                        double pct) {
  if (!state.app_handle_set.load(std::memory_order_acquire)) return;
  emit_all("subs-progress",
           rec::to_value(SubsProgress{std::string(id), std::string(stage), pct, std::string(text)}));
}

// The line is trimmed first, so a bare "INFO" or "ERR" has lost its space and matches nothing,
// while a bare "DONE" is a success with empty text. A later DONE or ERR replaces an earlier
// result.
void apply_engine_line(const JobContext& job, std::string_view raw, std::optional<StepResult>& final_result) {
  const auto line = trim_unicode_space(raw);
  if (line.size() >= 9 && line.starts_with("PROGRESS ")) {
    const auto pieces = split_unicode_space(line.substr(9));
    const std::string stage = pieces.empty() ? std::string() : std::string(pieces[0]);
    double value = 0;
    // A missing or unreadable number counts as 0. "PROGRESS render 0.35" gives stage "render" with
    // 0.35, and 1.7 is cut to 1.
    if (pieces.size() > 1) value = parse_decimal(pieces[1]).value_or(0);
    // NaN passes both comparisons unchanged and goes out as null.
    if (!(value >= 0) && !std::isnan(value)) value = 0;
    if (value > 1) value = 1;
    emit_subs_progress(job.state, job.id, stage, "", value);
  } else if (line.size() >= 5 && line.starts_with("INFO ")) {
    const std::string text(line.substr(5));
    job.info.push_back(text);
    // The -1 lies outside the 0..1 range of progress values, so an info event cannot pass for
    // progress.
    emit_subs_progress(job.state, job.id, "info", text, -1);
  } else if (line.size() >= 4 && line.starts_with("DONE")) {
    final_result = StepResult::success(std::string(trim_unicode_space(line.substr(4))));
  } else if (line.size() >= 4 && line.starts_with("ERR ")) {
    const auto rest = line.substr(4);
    // "ERR no_audio track is silent" splits at the first space into the code "no_audio" and the
    // text "track is silent"; a code alone gets an empty text.
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) final_result = StepResult::failure(job_error(rest, ""));
    else final_result = StepResult::failure(job_error(rest.substr(0, space), rest.substr(space + 1)));
  }
}

platform::ChildSpec engine_child_spec(const SubsState& state, const EngineCommand& engine,
                                      const std::vector<std::string>& args) {
  platform::ChildSpec spec;
  spec.program = engine.program;
  spec.args = engine.args;
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = engine.working_dir;
  // The state's own token and service_url functions, when set, take the place of the account's
  // token and the usual service address.
  spec.env["ZS_STUDIO_TOKEN"] = state.token ? state.token() : account_token();
  std::string api = state.service_url ? state.service_url() : service_base_url();
  api.push_back('/');
  spec.env["ZS_STUDIO_API"] = std::move(api);
  // Both variables make Python write UTF-8 whatever the system locale; subs_spawn_engine stops
  // reading at the first line that is not UTF-8.
  spec.env["PYTHONUTF8"].emplace("1");
  spec.env["PYTHONIOENCODING"].emplace("utf-8");
  spec.stdin_mode = platform::StdinMode::null_device;
  return spec;
}

StepResult subs_spawn_engine(const JobContext& job, const std::vector<std::string>& args) {
  SubsState& state = job.state;
  // Catches a cancel made between two steps of a job, when there is no running engine to kill.
  if (is_cancelled(state, job.id)) return stopped();
  const auto engine = subs_engine_paths(state);
  if (!engine) return StepResult::failure(job_error("no_engine", ""));

  platform::ChildSpec spec = engine_child_spec(state, *engine, args);
  // Without a usable studio folder the engine still runs; only its diagnostics are lost.
  if (const auto studio = state.studio_data(); studio && files::create_private_folders(*studio)) {
    spec.stderr_mode = platform::StderrMode::append_to_file;
    spec.stderr_file = *studio / "subs.log";
  } else {
    spec.stderr_mode = platform::StderrMode::discard;
  }
  spec.log_area = "subs: ";

  std::string step;
  // Only the first two arguments go into the log line; the rest are left out.
  for (std::size_t i = 0; i < args.size() && i < 2; ++i) {
    if (i) step.push_back(' ');
    step.append(args[i]);
  }
  log_line("subs: " + job.id + " — " + step);

  // The id is taken before the start, so a second engine of the same job (a music job beside a
  // subtitle job of one project) is refused instead of orphaning the first.
  {
    std::lock_guard lock(state.engines_mutex);
    // The entry holds 0 until the pid is known. cancel_job kills only for a pid above 1, so a
    // cancel in this gap just removes the entry, which the lookup after the start notices.
    if (!state.running_engines.try_emplace(job.id, 0).second) {
      log_line("subs: " + job.id + " — движок этой задачи уже работает");
      return StepResult::failure(job_error("busy", "движок этой задачи уже работает"));
    }
  }
  auto child = platform::spawn_child(spec);
  if (!child) {
    std::lock_guard lock(state.engines_mutex);
    // Without this the id would stay taken and later steps of the job would be refused as "busy".
    state.running_engines.erase(job.id);
    return StepResult::failure(job_error("no_engine", child.error()));
  }
  {
    std::lock_guard lock(state.engines_mutex);
    const auto it = state.running_engines.find(job.id);
    // Cancelled while it started: the entry is gone and the new group is ours to end.
    if (it == state.running_engines.end()) child->kill_group();
    else it->second = child->pid();
  }

  std::optional<StepResult> final_result;
  for (;;) {
    auto read = child->read_line();
    if (read.kind != platform::ChildRead::Kind::line) break;
    if (!json::is_utf8(read.text)) break;  // ends the reading like the end of the stream
    apply_engine_line(job, read.text, final_result);
  }
  child->close_output();

  bool taken_by_cancel = false;
  {
    std::lock_guard lock(state.engines_mutex);
    // Erasing nothing means that cancel_job removed the entry first. The entry must go before the
    // process is reaped, or a cancel could signal a pid the system has already given to another
    // process.
    taken_by_cancel = state.running_engines.erase(job.id) == 0;
  }
  // Out of the table, a cancel can no longer reach the process: the wait looks for the mark itself.
  while (!child->await_exit(std::chrono::milliseconds(100))) {
    if (is_cancelled(state, job.id)) child->kill_group();
  }
  const auto exit = child->wait();
  const bool failed = taken_by_cancel || !exit.success();

  // The mark is checked before the result, so a job cancelled just after its DONE line still ends
  // as "stopped".
  if (is_cancelled(state, job.id)) return stopped();
  // The exit status decides only when no DONE or ERR came: a clean exit is then a success,
  // anything else an "engine" error.
  if (!final_result) {
    if (failed) return StepResult::failure(job_error("engine", "движок завершился без ответа"));
    return StepResult::success();
  }
  return *final_result;
}

void cancel_job(SubsState& state, std::string_view id) {
  {
    // The mark is set before the kill, so a runner whose engine dies from it finds the mark and
    // reports "stopped" rather than an engine failure. This lock is released before the next is
    // taken, so the two are not nested.
    std::lock_guard lock(state.cancelled_mutex);
    state.cancelled_jobs.emplace(id);
  }
  std::lock_guard lock(state.engines_mutex);
  const auto it = state.running_engines.find(std::string(id));
  if (it == state.running_engines.end()) return;
  // Killed under the table's lock: the runner reaps only after taking its entry under the same
  // lock, so the group still belongs to this engine.
  if (it->second > 1) platform::kill_process_group(it->second);
  // The missing entry is the runner's sign that the cancel reached this engine, even if the pid
  // was not yet recorded.
  state.running_engines.erase(it);
}

bool is_cancelled(SubsState& state, std::string_view id) {
  std::lock_guard lock(state.cancelled_mutex);
  return state.cancelled_jobs.contains(std::string(id));
}

void stop_editor(SubsState& state, std::string_view id) {
  std::shared_ptr<platform::ChildProcess> editor;
  {
    std::lock_guard lock(state.editors_mutex);
    const auto it = state.editors.find(std::string(id));
    if (it == state.editors.end()) return;
    // The process is taken out under the lock and killed after it, so the table is not held during
    // the kill. Of two stops at once only one gets the process; the other finds no entry and
    // returns. The erased entry also lets the status watcher end.
    editor = std::move(it->second.process);
    state.editors.erase(it);
  }
  if (!editor) return;
  editor->close_stdin();
  editor->kill_tree();
}

}  // namespace zv::subs
