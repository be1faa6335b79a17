#pragma once
// The subtitle engine: the module's `vidazodi` executable run once per job step with "subs" and
// the step word, read line by line on standard output:
//   "PROGRESS <stage> <value>"  a "subs-progress" event, the value clamped to 0..1
//   "INFO <text>"               the text joins the caller's info lines and goes out as an event
//   "DONE [<text>]"             success with the text (a later final line replaces it)
//   "ERR <code>[ <text>]"       failure with the code and text (likewise)
// Its standard error is appended to subs.log in the studio data folder.
//
// A job is cancelled by marking its id: a step not started yet answers "stopped" without a start,
// and a running engine's whole process group is killed (its own children included, so a
// grandchild holding the output pipe cannot keep the step alive).
//
// Threads: subs_spawn_engine blocks its caller for the whole step; cancel_job, is_cancelled and
// stop_editor may be called from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "subs/job_result.h"
#include "subs/subs_state.h"

namespace zv::subs {

struct EngineCommand {
  std::filesystem::path program;
  std::vector<std::string> args;  // put before the caller's; always empty
  std::optional<std::filesystem::path> working_dir;
};

// helper/vidazodi/vidazodi under the studio data folder.
std::filesystem::path engine_executable(const std::filesystem::path& studio_dir);
// helper/vidazodi/_internal/subs/studio_subs.py under the studio data folder.
std::filesystem::path engine_script(const std::filesystem::path& studio_dir);

// The engine, when both its executable and its script are there (any kind of entry counts).
std::optional<EngineCommand> subs_engine_paths(const SubsState& state);

// The engine's command line with `args` after its own, in its working folder, with the account's
// token and the service address in its environment and standard input closed; the caller sets
// where standard error goes.
platform::ChildSpec engine_child_spec(const SubsState& state, const EngineCommand& engine,
                                      const std::vector<std::string>& args);

// What a step runs with besides its arguments: the state, the job id, the info lines (appended to).
struct JobContext {
  SubsState& state;
  std::string id;
  std::vector<std::string>& info;
};

// Runs one engine step (`args` start with "subs" and the step word) and gives its result.
StepResult subs_spawn_engine(const JobContext& job, const std::vector<std::string>& args);

// What one output line of the engine does (see above): events and info lines at once, and the
// final result when the line is one.
void apply_engine_line(const JobContext& job, std::string_view line, std::optional<StepResult>& final_result);

// One "subs-progress" event {id, stage, pct, text}; nothing until a subtitle command has run.
void emit_subs_progress(const SubsState& state, std::string_view id, std::string_view stage, std::string_view text,
                        double pct);

void cancel_job(SubsState& state, std::string_view id);
bool is_cancelled(SubsState& state, std::string_view id);
// Ends the project's editor, if one runs: killed with its process group and reaped.
void stop_editor(SubsState& state, std::string_view id);

}  // namespace zv::subs
