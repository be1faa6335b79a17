#pragma once
// The one runner of every program the link downloader starts (yt-dlp for probes and downloads,
// the mux helper): output lines and a 400 ms tick go to the caller's handler, which may ask for a
// stop; a cancel mark on the run's key stops it too. A stop kills the tool's children (the tool
// itself when it has none), then 3 s later the tool and its direct children and its whole process
// group, and the drain after that is bounded, so a descendant holding the pipes never keeps the
// runner waiting.
//
// Every run but an engine run holds ToolLocks::in_use shared from before the start until the
// reap, so a staged yt-dlp is never swapped in under a running one. A keyed run is registered in
// the running-tool slot, which is cleared before the reap so no reused pid is ever signalled
// through it.
//
// Threads: run_tool_process blocks the calling thread for the whole run; the slot may be read
// from any thread.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkdl/tools.h"
#include "platform/child_process.h"
#include "records/result.h"

namespace zv::linkdl {

struct RunningTool {
  std::string key;
  pid_t pid = 0;
  bool engine = false;

  bool operator==(const RunningTool&) const = default;
};

// The tool started last with a key.
class RunningToolSlot {
 public:
  std::optional<RunningTool> get() const;
  void fill(RunningTool tool);
  // Empties the slot only when it still names this run.
  void clear_if(const std::string& key, pid_t pid);

 private:
  mutable std::mutex lock_;
  std::optional<RunningTool> tool_;
};

enum class ToolLineKind { stdout_line = 0, stderr_line = 1, tick = 2 };

struct ToolLine {
  ToolLineKind kind = ToolLineKind::tick;
  std::string_view text;  // without trailing CR and LF, invalid UTF-8 replaced; empty for a tick
};

// Nothing to go on, or a code word (a static text) that stops the tool.
using ToolLineHandler = std::function<std::optional<std::string_view>(const ToolLine&)>;

struct RunOutcome {
  std::vector<std::string> stderr_tail;  // the last 80 non-blank error lines, oldest first
  bool exited = false;                   // ended normally (not by a signal)
  int code = 0;                          // its exit code when exited
  std::optional<std::string> stop;       // the first code word a handler returned
  bool canceled = false;                 // the key's cancel mark was seen during or right after
};

struct ToolRunEnv {
  ToolLocks& locks;
  RunningToolSlot& slot;
  std::function<bool(const std::string& key)> is_cancel_marked;
};

struct ToolRunTimings {
  std::chrono::milliseconds tick = std::chrono::milliseconds(400);
  std::chrono::milliseconds escalate = std::chrono::milliseconds(3000);  // stop → SIGKILL
  std::chrono::milliseconds drain = std::chrono::milliseconds(1500);     // pipes held after the end
};

// Runs `command` (its stdin becomes the null device, both outputs pipes) and returns once it is
// reaped; the error is the operating system's message when it cannot start (nothing registered,
// the lock released).
Result<RunOutcome> run_tool_process(const ToolRunEnv& env, const std::optional<std::string>& key, bool engine,
                                    platform::ChildSpec command, const ToolLineHandler& handler,
                                    ToolRunTimings timings = {});

// The trailing CR and LF of a raw line removed and ill-formed UTF-8 replaced.
std::string tool_line_text(std::string_view raw);

}  // namespace zv::linkdl
