#pragma once
// Installing and updating the download tools: yt-dlp and deno from their projects' latest
// releases (release_tool_sources), each archive checked against the digest published beside it,
// yt-dlp staged next to the installed build and swapped in only while no yt-dlp runs, progress
// and state sent as "linkdl-tools".
//
// Threads: blocking, never on the main thread. The install runs whole under its own lock (a
// second caller waits and then finds the tools ready); a self-update tries its lock and gives up
// at once when another runs; both stage under ToolLocks::staging. No network work happens under
// the status or state locks.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/poison_mutex.h"
#include "linkdl/staging.h"
#include "linkdl/tools.h"
#include "records/result.h"

namespace zv::linkdl {

struct LinkToolsEnv {
  std::filesystem::path work_dir;
  ToolLocks& locks;
  ToolStatusBoard& board;
  ToolSources sources;
  std::function<void()> stamp_tools_update;  // records now as the last tool check and saves
  SteadyNow steady_now;
};

class LinkTools {
 public:
  explicit LinkTools(LinkToolsEnv env);

  // Installs what is missing; nothing when the tools are ready already (and no event is sent).
  // Ends with `ready` from the ready test, so a damaged yt-dlp is never reported ready.
  Status linkdl_install_tools();
  // Looks for a newer yt-dlp (at most every 1,800 s unless forced) and stages it; true only when
  // a new build was put in place.
  bool self_update_ytdlp(bool force);
  // The published digest of the yt-dlp archive: 64 lower-case hex digits, or the error.
  Result<std::string> ytdlp_expected_sha256();

 private:
  Status install_ytdlp();
  Status install_deno();

  LinkToolsEnv env_;
  std::mutex install_lock_;
  PoisonMutex update_lock_;
  std::mutex last_check_lock_;
  std::optional<std::chrono::steady_clock::time_point> last_check_;
};

// The first maximal run of exactly 64 ASCII hex digits in `text`, lower-cased.
std::optional<std::string> first_sha256_run(std::string_view text);

// The digest of `asset` in a SHA2-256SUMS list: the first line whose second word, leading '*'
// removed, is exactly `asset` and whose first word is 64 bytes long, lower-cased.
std::optional<std::string> sha256_from_sums(std::string_view sums, std::string_view asset);

// The daily rule: at least 86,401 s since `upd` (a time ahead of the clock counts as 0).
bool tools_update_due(std::uint64_t upd, std::uint64_t now);

}  // namespace zv::linkdl
