/*
 * Builds the mux helper's command line, runs it for one job and turns the outcome into a file path
 * or an error code. Output lines go through a handler that updates a shared progress record, which
 * publishes progress to the store and keeps the result path or error text for the end. The outcome
 * is then judged in a fixed order: failed start, cancel, engine change, silence, result file, and
 * last the error text.
 */
#include "linkdl/linkmux.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "linkdl/engine.h"
#include "linkdl/keys.h"
#include "linkdl/progress.h"
#include "linkdl/store.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

std::atomic<bool> linkdl_engine_changed{false};

std::vector<std::string> build_linkmux_args(const fs::path& output, const std::vector<std::string>& inputs,
                                            bool audio_only, bool recode, bool cut, double start, double end) {
  std::vector<std::string> args{path_to_string(output)};
  args.insert(args.end(), inputs.begin(), inputs.end());
  if (audio_only) args.emplace_back("--audio");
  if (recode) args.emplace_back("--h264");
  // A cut from 1.5 to 12 becomes "--from 1.500 --to 12.000". Without a cut both times are ignored.
  if (cut) {
    args.emplace_back("--from");
    args.push_back(fmt::format("{:.3f}", start));
    args.emplace_back("--to");
    args.push_back(fmt::format("{:.3f}", end));
  }
  return args;
}

MuxResult run_linkmux(LinkdlStore& store, const std::string& id, std::vector<std::string> args,
                      const std::string& stage, bool network_input) {
  const auto engine = linkmux_helper_cmd();
  if (!engine) return MuxResult{std::nullopt, LdError{"no_engine", ""}};
  platform::ChildSpec command;
  command.program = engine->program;
  command.args = engine->leading_args;
  // The engine's leading arguments must come before the job's own, since they belong to starting
  // the helper itself.
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  command.env["PYTHONIOENCODING"].emplace("utf-8");
  command.env["PYTHONUTF8"].emplace("1");
  if (engine->program.has_parent_path()) command.cwd = engine->program.parent_path();

  store.set_job_stage(id, "mux", stage, 0, std::nullopt, 0.0, 0.0);
  // Cleared before the start, because a flag left from an earlier run would make this one report
  // "interrupted".
  linkdl_engine_changed.store(false);

  MuxProgress progress;
  progress.job_id = id;
  progress.network = network_input;
  progress.now = store.env().steady_now;
  progress.start = progress.now();
  progress.last_line = progress.start;
  progress.publish = [&store](const std::string& job, const std::function<void(LdItem&)>& change) {
    store.publish_item_throttled(job, change);
  };
  // The handler and its publish callback hold references to locals and the store, which is sound
  // because this call blocks until the run is over.
  auto run = run_tool_process(store.tool_run_env(), id, true, std::move(command),
                              [&progress](const ToolLine& line) { return linkmux_output_handler(progress, line); });
  if (!run) return MuxResult{std::nullopt, LdError{"no_engine", run.error()}};
  if (run->canceled) return MuxResult{std::nullopt, LdError{"canceled", ""}};
  // Reads and clears the flag in one step. It comes after the cancel check, so a user's cancel
  // wins, and before the silence and error checks, so a helper killed for an engine change is not
  // blamed for its output.
  if (linkdl_engine_changed.exchange(false)) return MuxResult{std::nullopt, LdError{"interrupted", "менялся движок"}};
  if (run->stop) return MuxResult{std::nullopt, LdError{*run->stop, "движок замолчал"}};
  if (!progress.result_path.empty()) {
    std::error_code ec;
    // The reported path is believed only if the file exists; otherwise the run is treated as
    // failed.
    if (fs::exists(progress.result_path, ec)) return MuxResult{fs::path(progress.result_path), {}};
  }
  // The helper's own error text is preferred to the last line of stderr. It is then added to the
  // stderr lines, so the classifier sees both.
  const std::string detail = !progress.error_text.empty() ? progress.error_text : last_error_line(run->stderr_tail);
  std::vector<std::string> lines = run->stderr_tail;
  lines.push_back("ERR " + detail);
  const std::string kind = linkdl_classify_error(lines);
  std::string code = "unknown";
  // "unavailable" means a network failure only when the helper was reading from the network; on
  // local files it stays "unknown", like any other class not listed here.
  if (kind == "disk") code = "disk";
  else if (kind == "network") code = "network";
  else if (kind == "unavailable" && network_input) code = "network";
  return MuxResult{std::nullopt, LdError{code, detail}};
}

}  // namespace zv::linkdl
