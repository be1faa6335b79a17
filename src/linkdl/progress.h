#pragma once
// What the link downloader learns from a running tool's output: the handlers that turn yt-dlp's
// and the mux helper's lines into job progress (and into reasons to stop them), the probe's
// output collector, and the adapter from byte counts to a fraction done.
//
// Threads: a handler runs on the runner's thread and its state belongs to that one run; clocks
// are injected so the time rules can be tested.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linkdl/downloads.h"
#include "linkdl/runner.h"
#include "linkdl/tools.h"
#include "records/linkdl.h"

namespace zv::linkdl {

// Applies a change to the job of `id` and publishes it (LinkdlStore::publish_item_throttled in
// the program).
using ItemPublisher = std::function<void(const std::string& id, const std::function<void(LdItem&)>& change)>;

// One yt-dlp download run. `expected` starts with the chosen formats' sizes, in format order.
struct YtdlpProgress {
  std::string job_id;
  std::vector<std::uint64_t> expected;
  std::chrono::steady_clock::time_point start;
  SteadyNow now;
  ItemPublisher publish;

  int format_index = -1;
  std::uint64_t current = 0;
  double speed = 0;
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> samples;
};

// yt-dlp's download output: "[download] Destination:" and "... has already been downloaded"
// move to the next format, "ZVP <got> <total> <estimate> <speed>" lines carry the progress. Every
// event publishes got, total, pct, speed and eta; "slow" when, after 30 s, the last 20 s or more
// gained less than 100,000 bytes a second and the download is not complete.
std::optional<std::string_view> ytdlp_output_parse(YtdlpProgress& state, const ToolLine& line);

// One run of the mux helper.
struct MuxProgress {
  std::string job_id;
  bool network = false;  // it reads its inputs from the network
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_line;
  SteadyNow now;
  ItemPublisher publish;

  std::string result_path;  // from "OK <path>"
  std::string error_text;   // from "ERR <text>"
};

// "P <fraction>" publishes pct and eta, "OK"/"ERR" fill the slots; silence of more than 90 s
// (network) answers "slow", of more than 300 s (local files) "unknown".
std::optional<std::string_view> linkmux_output_handler(MuxProgress& state, const ToolLine& line);

struct ProbeOutput {
  std::chrono::steady_clock::time_point start;
  SteadyNow now;
  std::string buffer;
};

// Standard output lines gathered with "\n"; "network" once more than 120 s passed since the start.
std::optional<std::string_view> collect_probe_output(ProbeOutput& state, const ToolLine& line);

// A download progress that hands on the fraction done (0 when no total was announced).
DownloadProgress fraction_progress(std::function<void(double fraction)> inner);

}  // namespace zv::linkdl
