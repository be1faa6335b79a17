/*
 * Checks whether the download tools are installed, puts a staged yt-dlp build into place and keeps
 * the tool status that goes out as events. In apply_pending_ytdlp the swap takes `in_use`
 * exclusively and lets go of it on return; only then can the version query take it shared and pass
 * the new version to the board. The board guards its status with one lock and the time of the last
 * event with another, and emits a copy with neither held.
 */
#include "linkdl/tools.h"

#include <algorithm>

#include <sys/stat.h>

#include <system_error>

#include "core/log.h"
#include "linkdl/keys.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Links are followed, so a linked tool is judged by its target and a dangling link counts as
// missing.
std::optional<struct stat> stat_following(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

bool linkdl_tools_ready(const fs::path& work_dir) {
  const auto exe = stat_following(ytdlp_exe_path(work_dir));
  if (!exe || exe->st_size <= 100000) return false;
  const auto internal = stat_following(work_dir / "ytdlp" / "_internal");
  if (!internal || !S_ISDIR(internal->st_mode)) return false;
  const auto deno = stat_following(work_dir / "deno");
  return deno && deno->st_size > 1000000;
}

std::string read_tool_sha(const fs::path& folder) {
  auto text = files::read_regular_file(folder / ".sha", 4096);
  if (!text) return {};
  return std::string(trim_unicode_space(*text));
}

void make_executable(const fs::path& path) { (void)::chmod(path.c_str(), 0755); }

Result<bool> swap_in_ytdlp_update(const fs::path& work_dir, ToolLocks& locks) {
  const fs::path staged = work_dir / "ytdlp.new";
  const fs::path installed = work_dir / "ytdlp";
  const fs::path old = work_dir / "ytdlp.old";
  std::error_code ec;
  if (!fs::exists(staged / "yt-dlp_macos", ec) || read_tool_sha(staged).empty()) return false;
  PoisonGuard hold(locks.in_use, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  if (locks.in_use.poisoned()) {
    // A run that failed while holding the lock may have left yt-dlp in any state: not now.
    locks.in_use.clear_poison();
    // With the mark cleared, this attempt alone is refused and a later call can swap.
    return false;
  }
  // A leftover of an earlier swap has to go first, because a folder cannot be renamed onto one
  // that is not empty.
  remove_all_quietly(old);
  if (fs::exists(installed, ec)) {
    if (auto moved = files::rename_file(installed, old); !moved) return std::move(moved).take_error();
  }
  // Between the two renames no build is installed. If this one fails, the old build is moved back
  // and the error of the failed rename is still returned.
  if (auto moved = files::rename_file(staged, installed); !moved) {
    if (fs::exists(old, ec)) (void)files::rename_file(old, installed);
    return std::move(moved).take_error();
  }
  remove_all_quietly(old);
  for (const char* leftover : {"yt-dlp.exe", "yt-dlp", "yt-dlp.download"}) {
    fs::remove(work_dir / leftover, ec);
  }
  return true;
}

ToolStatusBoard::ToolStatusBoard(ToolsEmitter emit, SteadyNow now) : emit_(std::move(emit)), now_(std::move(now)) {}

LdTools ToolStatusBoard::status() const {
  std::lock_guard lock(status_lock_);
  return status_;
}

void ToolStatusBoard::update(const std::function<void(LdTools&)>& change) {
  std::lock_guard lock(status_lock_);
  change(status_);
}

void ToolStatusBoard::publish_progress(double pct) {
  LdTools copy;
  {
    std::lock_guard lock(status_lock_);
    // An install's parts report their own progress, some before their size is known: the
    // whole never goes back (an install starts again from 0 through publish_now).
    status_.pct = std::max(status_.pct, pct);
    copy = status_;
  }
  {
    std::lock_guard lock(event_time_lock_);
    const auto now = now_();
    // A pct held back here is already stored and goes out with the next event. After an event at 0
    // ms, a call at 150 ms is dropped and one at 200 ms is sent. A clock reading earlier than the
    // last event counts as too soon.
    if (last_event_ && (now < *last_event_ || now - *last_event_ < 200ms)) return;
    last_event_ = now;
  }
  if (emit_) emit_(copy);
}

void ToolStatusBoard::publish_now(const std::function<void(LdTools&)>& change) {
  LdTools copy;
  {
    std::lock_guard lock(status_lock_);
    change(status_);
    copy = status_;
  }
  {
    std::lock_guard lock(event_time_lock_);
    // Recording the time here also holds back progress events for the next 200 ms.
    last_event_ = now_();
  }
  if (emit_) emit_(copy);
}

void refresh_ytdlp_version(const fs::path& work_dir, ToolLocks& locks, ToolStatusBoard& board) {
  // Held until the function returns, after the child has ended, so no swap can move the build
  // while it runs.
  PoisonSharedGuard run(locks.in_use);
  platform::ChildSpec spec;
  spec.program = ytdlp_exe_path(work_dir);
  spec.args = {"--version"};
  spec.stderr_mode = platform::StderrMode::discard;
  spec.failure_logging = platform::FailureLogging::quiet;
  spec.deadline = 60s;
  std::string output;
  auto exit = platform::run_child(
      spec, [&](std::string_view line) { output.append(line).push_back('\n'); }, {});
  if (!exit || !exit->success()) return;
  const std::string version(trim_unicode_space(utf8_lossy(output)));
  if (version.empty()) return;
  board.publish_now([&](LdTools& t) { t.ytdlp = version; });
}

void apply_pending_ytdlp(const fs::path& work_dir, ToolLocks& locks, ToolStatusBoard& board) {
  std::error_code ec;
  if (!fs::exists(work_dir / "ytdlp.new", ec)) return;
  auto swapped = swap_in_ytdlp_update(work_dir, locks);
  if (!swapped || !*swapped) return;
  log_line("linkdl: обновление yt-dlp встало");
  refresh_ytdlp_version(work_dir, locks, board);
}

}  // namespace zv::linkdl
