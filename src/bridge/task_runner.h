#pragma once
// Hands one task to the bridge inside Resolve through task.txt and waits for task_result.json.
// When the bridge is silent but Resolve runs, asks Resolve (through fuscript and kick.lua) to
// start it first. Blocking: up to about 18 s in the kick and 1200 s in the wait.
//
// Error texts: "bad_args", "no_file", "offline", "busy", "no_answer", "timeout", "resolve",
// "resolve|<text>", or the bridge's own error code unchanged.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/resolve_process.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::bridge {

// "resolve|<text>".
std::string resolve_error(std::string_view text);

// Operations the bridge knows.
bool is_bridge_operation(std::string_view op);

// task.txt for `op` and `args` (null and non-objects add no optional lines), or "bad_args" /
// "no_file". `is_regular_file` answers whether a clip's path names a regular file (links followed).
Result<std::string> build_task_text(std::string_view op, const json::Value& args, std::uint64_t task_id,
                                    const std::function<bool(const std::filesystem::path&)>& is_regular_file);

// task_result.json of `bridge_dir` parsed; none when missing or not JSON.
std::optional<json::Value> read_task_result(const std::filesystem::path& bridge_dir);

// The kick script: connects to the running Fusion and asks it to run autostart.lua.
extern const std::string_view kKickScriptText;

// The state one process shares among all its calls. Tests give each case a fresh one.
struct TaskChannel {
  std::atomic<std::uint64_t> last_kick_s{0};  // when a kick was last decided, Unix seconds
  std::atomic<bool> busy{false};              // one call owns the task channel
  std::atomic<std::uint64_t> last_task_id{0}; // ids stay strictly increasing within a process
};
TaskChannel& process_task_channel();

struct TaskOptions;

// Starts the script host on the kick script and gives what it printed, or the start failure's text.
using KickLauncher =
    std::function<Result<std::string>(const std::filesystem::path& host, const std::filesystem::path& script,
                                      const TaskOptions& options)>;

struct TaskOptions {
  std::function<std::uint64_t()> unix_ms;                 // empty: the system clock
  std::function<void(std::chrono::milliseconds)> sleep;   // empty: the calling thread sleeps
  ProcessSource processes = process_snapshot;
  std::function<Result<std::filesystem::path>()> bridge_dir;                // empty: davinci_bridge_dir
  std::function<std::optional<std::filesystem::path>()> user_data_dir;      // empty: user_data_dir
  std::function<std::optional<std::filesystem::path>(const std::vector<ProcessEntry>&)> find_host;  // empty: Resolve's fuscript
  KickLauncher launch_kick;                               // empty: run_kick_host
  TaskChannel* channel = nullptr;                         // null: process_task_channel

  std::uint64_t live_heartbeat_s = 5;
  std::uint64_t running_heartbeat_s = 30;
  std::uint64_t kick_spacing_s = 30;
  std::chrono::milliseconds host_wait{10000};
  std::chrono::milliseconds host_poll{100};
  std::chrono::milliseconds kick_heartbeat_wait{8000};
  std::chrono::milliseconds kick_heartbeat_poll{200};
  std::chrono::milliseconds result_poll{100};
  std::chrono::milliseconds pickup_limit{12000};
  std::chrono::milliseconds task_limit{1200000};
};

// The default launcher: the host with "-l", "lua", `script`, stdin from the null device, stdout
// piped, stderr discarded; waits up to host_wait (polling every host_poll), then kills it and
// reads its output to the end.
Result<std::string> run_kick_host(const std::filesystem::path& host, const std::filesystem::path& script,
                                  const TaskOptions& options);

// The bridge's `data` (null when the answer has none) or an error text.
Result<json::Value> run_bridge_task(std::string_view op, const json::Value& args, const TaskOptions& options = {});

}  // namespace zv::bridge
