/*
 * Runs yt-dlp once for a page address and turns its output into either a JSON description or an
 * error code. Playlists and live streams are turned away even though the run succeeded. An
 * unrecognised failure may update the tool and repeat the run.
 */
#include "linkdl/probe.h"

#include "linkdl/keys.h"
#include "linkdl/progress.h"
#include "linkdl/store.h"
#include "records/text.h"

namespace zv::linkdl {

namespace {

// may_update is false on the repeated run, which limits the recursion to one retry.
ProbeJson probe_once(LinkdlStore& store, std::string_view page_address, const std::string& job_id,
                     const std::optional<std::string>& browser, bool may_update) {
  platform::ChildSpec command = ytdlp_command(store.work_dir());
  if (browser) {
    command.args.emplace_back("--cookies-from-browser");
    command.args.push_back(*browser);
  }
  // "--" must come last: it ends the options, so an address beginning with "-" is not read as one.
  for (const char* arg : {"-J", "--flat-playlist", "--no-progress", "--"}) command.args.emplace_back(arg);
  command.args.emplace_back(page_address);

  ProbeOutput output;
  output.now = store.env().steady_now;
  output.start = output.now();
  // An empty job id means the run is not tied to any job.
  const std::optional<std::string> key = job_id.empty() ? std::nullopt : std::optional<std::string>(job_id);
  auto run = run_tool_process(store.tool_run_env(), key, false, std::move(command),
                              [&output](const ToolLine& line) { return collect_probe_output(output, line); });
  if (!run) return ProbeJson{std::nullopt, LdError{"no_tools", run.error()}, {}};
  // Cancelling and stopping are checked before the exit code, so an interrupted run is not
  // classified by its stderr.
  if (run->canceled) return ProbeJson{std::nullopt, LdError{"canceled", ""}, {}};
  if (run->stop) return ProbeJson{std::nullopt, LdError{*run->stop, "разбор не ответил за 2 мин"}, {}};

  if (run->exited && run->code == 0) {
    // JSON on one line and a line feed: only ASCII space can surround it.
    const std::string_view printed = trim_ascii_space(output.buffer);
    auto parsed = json::parse_json(printed);
    // Output that is not a JSON object falls through to the error classification below, even with
    // exit code 0.
    if (parsed && parsed->is_object()) {
      const json::Value& v = *parsed;
      auto text_of = [&v](const char* name) -> std::string {
        const auto it = v.find(name);
        return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      if (text_of("_type") == "playlist") return ProbeJson{std::nullopt, LdError{"playlist", ""}, {}};
      const auto live = v.find("is_live");
      const std::string status = text_of("live_status");
      // Both fields are needed: an upcoming stream can have is_live false and is caught by its
      // status, while "was_live" passes.
      if ((live != v.end() && live->is_boolean() && live->get<bool>()) || status == "is_live" || status == "is_upcoming") {
        return ProbeJson{std::nullopt, LdError{"live", status}, {}};
      }
      // The printed text is a view into the local output buffer, so it is copied into a string of
      // its own.
      return ProbeJson{std::move(parsed).value(), {}, std::string(printed)};
    }
  }
  const std::string code = linkdl_classify_error(run->stderr_tail);
  // The order of the tests matters: the update is started only for an unknown error on a first
  // run, and the probe is repeated only when it returns true.
  if (code == "unknown" && may_update && store.link_tools().self_update_ytdlp(false)) {
    return probe_once(store, page_address, job_id, browser, false);
  }
  return ProbeJson{std::nullopt, LdError{code, last_error_line(run->stderr_tail)}, {}};
}

}  // namespace

ProbeJson ytdlp_probe_json(LinkdlStore& store, std::string_view page_address, const std::string& job_id,
                           const std::optional<std::string>& browser) {
  return probe_once(store, page_address, job_id, browser, true);
}

}  // namespace zv::linkdl
