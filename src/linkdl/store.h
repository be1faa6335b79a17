#pragma once
// The link downloader's state: the download list of linkdl.json with its folder and tool-check
// time, the queue and its worker, the cancel marks, the emit clock, the download-folder cell and
// the tool status. `Linkdl` is what start-up creates; its store comes into being on the first
// link-download command (the run-once start-up below), and nothing is emitted before that.
//
// Start-up: linkdl.json is read (a file that does not read is kept as linkdl.json.bad), jobs that
// were active become "error"/"interrupted", the list is cut to the newest 500, the folder defaults
// to "Скачанное" in the program's music folder, the store is saved at once, and the queue worker
// and the one-pass housekeeping start on threads of their own.
//
// Threads and locks: the state lock guards dir, items, the queue and upd (the worker waits on its
// condition); the save lock serialises whole saves (taken before the state lock, so the last save
// always writes the latest snapshot); the cancel-mark, emit-clock and folder-cell locks and the
// tool status have locks of their own. No two of these are held at once, and nothing is written,
// started or emitted while one is held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "linkdl/cookies.h"
#include "linkdl/errors.h"
#include "linkdl/install.h"
#include "linkdl/key_locks.h"
#include "linkdl/preview_proxy.h"
#include "linkdl/probe_memo.h"
#include "linkdl/runner.h"
#include "linkdl/staging.h"
#include "linkdl/tools.h"
#include "records/linkdl.h"
#include "records/result.h"

namespace zv::linkdl {

class LinkdlStore;

// How one download job ended: the final file, or the failure.
struct JobOutcome {
  std::optional<std::filesystem::path> path;
  LdError error;
};
using JobRunner = std::function<JobOutcome(LinkdlStore& store, const std::string& id)>;

struct LinkdlEnv {
  std::optional<std::filesystem::path> store_dir;  // none: the app data folder
  std::optional<std::filesystem::path> work_dir;   // none: linkdl_dir()
  std::optional<std::filesystem::path> music_dir;  // none: music_app_dir()
  JobRunner run_job;                               // empty: every job fails as not runnable
  std::function<std::chrono::system_clock::time_point()> wall_now = [] { return std::chrono::system_clock::now(); };
  SteadyNow steady_now = [] { return std::chrono::steady_clock::now(); };
  ToolSources sources = release_tool_sources();
  platform::LoopbackServerOptions preview_server{};  // the preview proxy's caps and receive timeout
};

inline constexpr std::size_t kMaxJobs = 500;

class LinkdlStore {
 public:
  // The whole start-up but the threads (see start_threads).
  explicit LinkdlStore(LinkdlEnv env);
  ~LinkdlStore();  // stops the worker after its current job and waits for both threads
  LinkdlStore(const LinkdlStore&) = delete;
  LinkdlStore& operator=(const LinkdlStore&) = delete;

  void start_threads();

  const std::filesystem::path& store_path() const { return store_path_; }  // linkdl.json
  const std::filesystem::path& work_dir() const { return work_dir_; }

  // Writes linkdl.json from a snapshot of the list (linkdl.json.tmp, then a rename).
  Status save_linkdl_store();

  LinkdlState linkdl_state_snapshot() const;
  std::optional<LdItem> linkdl_find_item(const std::string& id) const;
  // Changes the first item of this id under the state lock; false when there is none. The caller
  // emits and saves afterwards.
  bool update_item(const std::string& id, const std::function<void(LdItem&)>& change);
  // Removes every occurrence of the id from the queue; whether it stood there.
  bool take_out_of_queue(const std::string& id);
  // Removes every job of this id from the list (the caller saves).
  void remove_items(const std::string& id);
  std::string dir() const;
  std::uint64_t upd() const;

  // The download folder as the footage inbox sees it.
  std::string download_dir_cell() const;

  // "bad_path" for an empty, relative or uncreatable folder; else the state after the change.
  Result<LinkdlState> set_dir(std::string_view path);
  // Drops the finished jobs and their .linkdl-<id> folders in the download folder.
  void clear_history();

  // Queues a job (insert: as a new head of the list, replacing jobs of its id, the oldest finished
  // ones trimmed past 500), wakes the worker, emits and saves; the item as stored.
  LdItem linkdl_enqueue(const LdItem& item, bool insert);

  void set_cancel_mark(const std::string& id, bool on);
  bool is_cancel_marked(const std::string& id) const;
  // Records now as the id's last "linkdl-item"; past 50 entries, those 5 s old or more go.
  void stamp_item_emit(const std::string& id);
  // Stamps now and answers true unless nothing changed and the id's last stamp is less than
  // 200 ms old (or ahead of the clock): the throttle's decision and its record in one step.
  bool claim_item_emit(const std::string& id, bool changed);
  std::optional<std::chrono::steady_clock::time_point> last_item_emit(const std::string& id) const;
  std::size_t emit_clock_size() const;

  // Records now as the last check of the download tools and saves.
  void mark_tools_checked();

  void emit_item(const LdItem& item) const;

  // Progress of a job: changes it under the state lock, then sends "linkdl-item" unless one went
  // out for it less than 200 ms ago and neither state nor stage changed; saves only on such a
  // change. A job that is gone is passed over.
  void publish_item_throttled(const std::string& id, const std::function<void(LdItem&)>& change);
  // A job's state and stage (with pct and whichever of total, speed and eta are given): sent and
  // saved at once.
  void set_job_stage(const std::string& id, std::string_view state, std::string_view stage, double pct,
                     std::optional<std::uint64_t> total = std::nullopt, std::optional<double> speed = std::nullopt,
                     std::optional<double> eta = std::nullopt);
  void emit_tools(const LdTools& tools) const;

  ToolStatusBoard& tools() { return tools_; }
  LinkTools& link_tools() { return *link_tools_; }

  // The job of linkdl_tools_update: ready tools get a forced yt-dlp update, missing ones an install.
  Status install_link_tools_job();
  // The daily rule of a probe: when the last tool check is at least 86,401 s old, stamps it and
  // starts a yt-dlp update on a thread of its own (true); otherwise puts a staged build in place.
  // Of probes that find the same stamp due at once, one alone stamps and starts the thread.
  bool run_daily_tools_rule();
  // How many update threads the daily rule has started (tests).
  std::size_t daily_updates_started() const { return daily_updates_started_.load(); }
  // The browser remembered per site for signing in (cookies_from.json in the work folder).
  CookieSources& cookie_sources() { return *cookie_sources_; }
  // The offers built from each probe cache file (probe_memo.h).
  ProbeMemos& probe_memos() { return probe_memos_; }
  // Held while a probe file (cache/{key}.json, thumbs/{key}.{ext}) is written through its fixed
  // temporary name, so two probes of one link never write the same temporary file at once.
  std::mutex& probe_files_lock() { return probe_files_lock_; }
  // One storyboard fetch per probe key at a time (storyboard.h).
  KeyLocks& storyboard_fetches() { return storyboard_fetches_; }
  ToolLocks& tool_locks() { return tool_locks_; }
  RunningToolSlot& running_tool() { return running_tool_; }
  // What run_tool_process needs of this store: the tools lock, the slot and the cancel marks.
  ToolRunEnv tool_run_env() {
    return ToolRunEnv{tool_locks_, running_tool_, [this](const std::string& id) { return is_cancel_marked(id); }};
  }
  const LinkdlEnv& env() const { return env_; }
  // The preview proxy and its registry (preview_proxy.h); its server starts with the first preview.
  PreviewProxy& preview_proxy() { return preview_proxy_; }

  // Waits until the housekeeping pass has ended (tests).
  void wait_for_housekeeping();

 private:
  void linkdl_housekeeping();
  void linkdl_queue_worker();
  void run_one(const std::string& id);
  std::uint64_t unix_now() const;

  LinkdlEnv env_;
  std::filesystem::path store_path_;
  std::filesystem::path work_dir_;

  mutable std::mutex state_lock_;
  std::condition_variable queue_wakeup_;
  std::string dir_;
  std::vector<LdItem> items_;
  std::deque<std::string> queue_;
  std::uint64_t upd_ = 0;
  bool stopping_ = false;

  std::mutex save_lock_;

  mutable std::mutex cancel_lock_;
  std::set<std::string> cancel_marks_;

  mutable std::mutex emit_clock_lock_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> emit_clock_;

  mutable std::mutex dir_cell_lock_;
  std::string dir_cell_;

  ToolLocks tool_locks_;
  RunningToolSlot running_tool_;
  std::unique_ptr<LinkTools> link_tools_;
  std::atomic<bool> update_running_{false};
  // The value of `upd` for which an update was claimed: a probe that claims a due stamp is the
  // only one that acts on it.
  std::atomic<std::uint64_t> claimed_upd_{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<std::size_t> daily_updates_started_{0};
  std::mutex update_thread_lock_;  // guards update_thread_ itself
  std::thread update_thread_;
  std::unique_ptr<CookieSources> cookie_sources_;
  ProbeMemos probe_memos_;
  std::mutex probe_files_lock_;
  KeyLocks storyboard_fetches_;
  ToolStatusBoard tools_;

  std::thread worker_thread_;
  std::thread housekeeping_thread_;

  // Last, so its connections have ended before anything they use goes.
  PreviewProxy preview_proxy_{*this, env_.preview_server};
};

// The program's link downloader: the store made by the first command that needs it.
class Linkdl {
 public:
  explicit Linkdl(LinkdlEnv env = {});
  ~Linkdl();
  Linkdl(const Linkdl&) = delete;
  Linkdl& operator=(const Linkdl&) = delete;

  // Runs the one-time start-up (callers that arrive while it runs wait for it), then the store.
  LinkdlStore& store();
  // The store when the start-up has run; null before.
  LinkdlStore* existing() const;

 private:
  LinkdlEnv env_;
  std::once_flag once_;
  std::unique_ptr<LinkdlStore> store_;
  std::atomic<LinkdlStore*> ready_{nullptr};
};

bool is_finished_state(std::string_view state);

}  // namespace zv::linkdl
