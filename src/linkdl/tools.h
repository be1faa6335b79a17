#pragma once
// The download tools in the link-download folder: where yt-dlp and deno lie, when they count as
// ready, the status the pages see ("linkdl-tools"), the in-use lock that keeps a yt-dlp build from
// being replaced while yt-dlp runs, putting a staged build into place and reading its version.
//
//   ytdlp/yt-dlp_macos, ytdlp/_internal, ytdlp/.sha   the installed yt-dlp
//   ytdlp.new/                                        a staged build, complete once its .sha exists
//   ytdlp.old/                                        the previous build during a swap
//   deno                                              the deno executable
//
// Threads: any. The status lock and the event-time lock are held only for a few reads and writes,
// never together and never while an event is sent.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/poison_mutex.h"
#include "records/linkdl.h"
#include "records/result.h"

namespace zv::linkdl {

// The locks of the yt-dlp folders. `in_use` is held shared by every yt-dlp run and the version
// query, and tried exclusively (never waited for) by the swap. `staging` serialises every writer
// of ytdlp.zip.download and ytdlp.new (install and self-update alike).
struct ToolLocks {
  PoisonSharedMutex in_use;
  std::mutex staging;
};

// The ready test: ytdlp/yt-dlp_macos larger than 100,000 bytes, ytdlp/_internal a folder and deno
// larger than 1,000,000 bytes, links followed; any unreadable metadata answers false.
bool linkdl_tools_ready(const std::filesystem::path& work_dir);

// The trimmed text of `.sha` in `folder`; empty when missing or unreadable.
std::string read_tool_sha(const std::filesystem::path& folder);

// Permission bits 0755; a failure is ignored.
void make_executable(const std::filesystem::path& path);

// Puts ytdlp.new in place of ytdlp when it is complete (yt-dlp_macos and a non-empty .sha) and no
// holder of `in_use` exists (nor one that ended abnormally): true when it swapped, false when it
// left everything as it was, or the error of a failed rename (the old build is put back).
Result<bool> swap_in_ytdlp_update(const std::filesystem::path& work_dir, ToolLocks& locks);

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
using ToolsEmitter = std::function<void(const LdTools&)>;

// The tool status of one program and its "linkdl-tools" events.
class ToolStatusBoard {
 public:
  ToolStatusBoard(ToolsEmitter emit, SteadyNow now);

  LdTools status() const;
  // Changes the status under its lock, without an event.
  void update(const std::function<void(LdTools&)>& change);
  // Raises the stored pct to `pct` (it never goes back) and sends the status unless an event
  // went out less than 200 ms ago.
  void publish_progress(double pct);
  // Changes the status and sends it at once, recording the time.
  void publish_now(const std::function<void(LdTools&)>& change);

 private:
  ToolsEmitter emit_;
  SteadyNow now_;
  mutable std::mutex status_lock_;
  LdTools status_;
  std::mutex event_time_lock_;
  std::optional<std::chrono::steady_clock::time_point> last_event_;
};

// Runs yt-dlp "--version" holding `in_use` shared; a non-empty output of a run that exited 0
// becomes `ytdlp` of the status, sent at once. Anything else changes nothing.
void refresh_ytdlp_version(const std::filesystem::path& work_dir, ToolLocks& locks, ToolStatusBoard& board);

// When ytdlp.new exists, tries the swap; a swap logs "linkdl: обновление yt-dlp встало" and
// refreshes the version. A refused or failed swap is silent and leaves the staged build.
void apply_pending_ytdlp(const std::filesystem::path& work_dir, ToolLocks& locks, ToolStatusBoard& board);

}  // namespace zv::linkdl
