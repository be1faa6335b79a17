/*
 * Carries out the subtitle jobs that need the bridge. subs_bridge_job picks the job by name and
 * prepares its arguments; bridge_task_with_retry sends them, waits while the bridge is busy and
 * renames two errors. For placing, a tab-separated clip list is first turned into JSON, line by
 * line, by parse_clip_line. The state supplies the clock, the pause and optionally a substitute
 * for the bridge call, and retries happen inside the call, so a job may take a while to return.
 */
#include "subs/bridge_jobs.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>

#include "bridge/task_runner.h"
#include "core/log.h"
#include "records/files.h"
#include "records/text.h"
#include "subs/numbers.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

constexpr auto kBusyLimit = std::chrono::seconds(15);

Result<json::Value> run_task(const SubsState& state, std::string_view op, const json::Value& args) {
  if (state.bridge_task) return state.bridge_task(op, args);
  return bridge::run_bridge_task(op, args);
}

// A missing key, a wrong type or a value that is no object gives 0, which place_job treats as an
// unknown frame rate.
double number_or_zero(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return 0;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0;
}

std::string string_or_empty(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return {};
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}


// Whole frames as JSON numbers holding whole values; null when not finite.
json::Value frame_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return json::json_f64(std::round(v));
}

std::optional<std::int64_t> positive_integer(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value too large for int64 turns negative in the cast, so it is reported as absent.
  const auto v = it->is_number_unsigned() ? static_cast<std::int64_t>(it->get<std::uint64_t>()) : it->get<std::int64_t>();
  return v > 0 ? std::optional(v) : std::nullopt;
}

json::Value removed_nothing() {
  json::Value v = json::Value::object();
  v["ok"] = true;
  v["removed"] = 0;
  return v;
}

Result<json::Value> timeline_job(const SubsState& state) {
  auto answer = bridge_task_with_retry(state, "timeline", json::Value::object());
  if (!answer) return answer;
  if (answer->is_object()) {
    if (auto it = answer->find("segments"); it != answer->end() && it->is_array()) {
      for (auto& segment : *it) {
        if (!segment.is_object()) continue;
        const auto copy = [&segment](const char* from) {
          const auto f = segment.find(from);
          return f == segment.end() ? json::Value(nullptr) : *f;
        };
        // The new keys are added beside the old ones. A source key that is missing still gives its
        // new key, holding null.
        auto file = copy("file"), in = copy("src_in"), out = copy("src_out"), at = copy("rec");
        segment["path"] = std::move(file);
        segment["in"] = std::move(in);
        segment["out"] = std::move(out);
        segment["at"] = std::move(at);
      }
    }
  }
  return answer;
}

Result<json::Value> place_job(const SubsState& state, const json::Value& params) {
  const double fps = number_or_zero(params, "fps");
  const fs::path clips = string_or_empty(params, "clips");
  double scale = 1.0;
  if (clips.has_parent_path()) {
    // The job file is looked up beside the clip list, in the `job` folder. If it cannot be read,
    // the rate counts as 0 and the scale stays 1.
    const auto job = read_json(clips.parent_path() / "job" / "job.json");
    const double job_fps = job ? number_or_zero(*job, "fps") : 0;
    // Clip positions are counted at the job's rate and must be converted to the rate passed in: 25
    // against 50 gives 0.5, so frame 100 becomes 50. Rates within 0.01, such as 23.976 and 23.98,
    // count as equal.
    if (fps > 0 && job_fps > 0 && std::fabs(fps - job_fps) > 0.01) scale = fps / job_fps;
  }
  std::string text;
  if (!clips.empty()) {
    if (auto read = files::read_regular_file(clips, 64ull * 1024 * 1024)) text = std::move(*read);
  }
  json::Value list = json::Value::array();
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // Lines that do not parse are skipped. On a last line without a newline `nl` is npos, and
    // substr then takes all that is left.
    if (auto clip = parse_clip_line(rest.substr(0, nl), scale)) list.push_back(std::move(*clip));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // Also reached when the path is empty or the file could not be read, as the text is then empty.
  if (list.empty()) return error("no_out");
  // Counted now because the list is moved into the arguments before the log line needs the number.
  const auto sent = list.size();
  json::Value args = json::Value::object();
  args["track"] = string_or_empty(params, "track");
  args["name"] = "Субтитры";
  args["clips"] = std::move(list);
  auto answer = bridge_task_with_retry(state, "subs_sync", args);
  if (answer) {
    if (const auto missing = positive_integer(*answer, "missing")) {
      log_line("subs: мост не поставил " + std::to_string(*missing) + " клип(ов) из " + std::to_string(sent));
    }
  }
  return answer;
}

}  // namespace

Result<json::Value> bridge_task_with_retry(const SubsState& state, std::string_view op, const json::Value& args) {
  const auto start = state.steady_now();
  for (;;) {
    auto result = run_task(state, op, args);
    if (!result && result.error() == "busy") {
      const auto elapsed = state.steady_now() - start;
      // The limit is tested before the pause, so at 14.9 s one more pause and attempt follow, and
      // the call can last longer than the limit. After that "busy" itself is returned to the
      // caller.
      if (elapsed < kBusyLimit) {
        state.pause(state.busy_retry_pause);
        continue;
      }
    }
    if (!result && result.error() == "no_answer") return error("offline");
    if (!result && result.error() == "no_project") return error("no_timeline");
    return result;
  }
}

Result<json::Value> subs_bridge_job(const SubsState& state, std::string_view job, json::Value params) {
  if (job == "timeline") return timeline_job(state);
  if (job == "frame") {
    json::Value args = json::Value::object();
    args["path"] = string_or_empty(params, "path");
    return bridge_task_with_retry(state, "frame", args);
  }
  if (job == "place") return place_job(state, params);
  if (job == "titles") {
    // The parameters go to the bridge as they came, unlike the other jobs, which pick out the keys
    // they need.
    auto answer = bridge_task_with_retry(state, "subs_titles", params);
    if (answer) {
      if (const auto failed = positive_integer(*answer, "failed")) {
        log_line("subs: мост не заполнил " + std::to_string(*failed) + " титр(ов)");
      }
    }
    return answer;
  }
  if (job == "remove") {
    const auto track = string_or_empty(params, "track");
    if (track.empty()) return removed_nothing();
    json::Value args = json::Value::object();
    args["track"] = track;
    auto answer = bridge_task_with_retry(state, "subs_remove", args);
    // A track that is already gone is the wanted end state, so it is answered as a success with 0
    // removed, like an empty track name.
    if (!answer && answer.error() == "no_track") return removed_nothing();
    return answer;
  }
  return error("bad_cmd");
}

// Expects path, start and length separated by tabs. With scale 0.5, a start of 100 and a length of
// 0.4 give frame 50 and a length of 0.2, which rounds to 0 and is raised to 1.
std::optional<json::Value> parse_clip_line(std::string_view line, double scale) {
  const auto first = line.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto path = trim_unicode_space(line.substr(0, first));
  const auto start = parse_decimal(trim_unicode_space(line.substr(first + 1, second - first - 1)));
  const auto length = parse_decimal(trim_unicode_space(line.substr(second + 1)));
  // Written as !(length > 0) so that NaN is refused too; a test for length <= 0 would let it pass.
  if (path.empty() || !start || !length || !(*length > 0)) return std::nullopt;
  json::Value clip = json::Value::object();
  clip["file"] = std::string(path);
  clip["frame"] = frame_number(*start * scale);
  const double frames = std::round(*length * scale);
  clip["frames"] = std::isfinite(frames) ? frame_number(std::max(frames, 1.0)) : json::Value(nullptr);
  return clip;
}

}  // namespace zv::subs
