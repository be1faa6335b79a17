#pragma once
// What the subtitle engine side shares across threads: the running engines, the cancelled and
// active jobs, the editors (with one open of a project at a time), the engine lock of the subtitle runners, one lock per project folder,
// and whether a subtitle command has been called yet (progress events stay silent until then).
// Start-up makes one; tests make their own and replace the folders, the bridge and the clock.
//
// Threads: every table has its own mutex and is held alone (never two at once). The injectable
// functions are set before the first call and only read afterwards.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/child_process.h"
#include "records/json.h"
#include "records/result.h"
#include "subs/job_result.h"

namespace zv::subs {

using namespace std::chrono_literals;

// One mutex per project folder, for every read-change-save of its project.json (the queue
// runners, the command bodies, the music jobs and the editor watcher all take it).
class ProjectLocks {
 public:
  std::unique_lock<std::mutex> lock(const std::filesystem::path& folder);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;  // never shrinks: one per project seen
};

struct SubsQueueEntry;
struct SubsState;

// A running subtitle editor: its process (shared with the thread that reads its output), the
// port it serves on and the number of its launch, which no other launch of this run shares.
struct EditorEntry {
  std::shared_ptr<platform::ChildProcess> process;
  std::uint16_t port = 0;
  std::uint64_t generation = 0;
};

// Runs one bridge task: the op, its parameters; the answer's data or an error code.
using BridgeTask = std::function<Result<json::Value>(std::string_view op, const json::Value& args)>;
// The steps of one queued job, run while the runner holds the engine lock; the runner stores
// the final state from the result.
using JobSteps = std::function<StepResult(SubsState&, const SubsQueueEntry&, const std::filesystem::path& folder)>;

struct SubsState {
  // ---- process-wide tables
  std::mutex engines_mutex;
  std::map<std::string, pid_t> running_engines;  // job id -> process group of its engine
  std::mutex cancelled_mutex;
  std::set<std::string> cancelled_jobs;
  std::mutex editors_mutex;
  std::map<std::string, EditorEntry> editors;  // project id -> editor
  std::atomic<std::uint64_t> editor_launches{0};
  ProjectLocks editor_opens;  // by project id: one open of a project at a time
  std::mutex active_mutex;
  std::set<std::string> active_subs_jobs;
  std::mutex engine_lock;  // one subtitle job's engine steps at a time
  ProjectLocks project_locks;
  std::mutex start_mutex;  // one project start from media at a time
  // Set by the first subtitle or music command; "subs-progress" is sent only once it is.
  std::atomic<bool> app_handle_set{false};
  // Frame grabs so far; its lowest bit picks frame0.jpg or frame1.jpg.
  std::atomic<std::uint64_t> frame_grabs{0};

  // ---- what tests replace
  std::function<std::optional<std::filesystem::path>()> studio_dir;  // empty: studio_data_dir
  std::function<std::filesystem::path()> music_dir;                  // empty: music_app_dir
  std::function<std::string()> token;        // empty: account_token
  std::function<std::string()> service_url;  // empty: service_base_url
  BridgeTask bridge_task;                    // empty: bridge::run_bridge_task
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: the steady clock
  std::function<void(std::chrono::milliseconds)> sleep;       // empty: the calling thread sleeps
  std::chrono::milliseconds busy_retry_pause = 250ms;
  std::chrono::milliseconds quota_timeout = 10s;  // the allowance request's time limit
  std::function<std::optional<std::filesystem::path>()> fonts_dir;  // empty: the user's font folder
  std::function<void(const std::filesystem::path&)> refresh_fonts;  // empty: fc-cache on that folder
  std::function<Status(const std::filesystem::path&)> trash;  // empty: platform::move_to_trash
  JobSteps job_steps;  // empty: the subtitle job (run_subs_job)
  // The subtitle editor: how long a launch waits for its port line, how often its status file is
  // polled and how long a new watcher stays whatever the table says, how long and how often a
  // close waits for a running render, the time limit of one forwarded request.
  std::chrono::milliseconds editor_port_wait = 40s;
  std::chrono::milliseconds editor_status_poll = 400ms;
  std::chrono::milliseconds editor_watch_grace = 2s;
  std::chrono::milliseconds editor_close_limit = 30min;
  std::chrono::milliseconds editor_close_poll = 500ms;
  std::chrono::milliseconds editor_api_timeout = 60s;
  // Starts a detached thread; false when it could not be started.
  std::function<bool(std::function<void()>)> start_thread;

  std::optional<std::filesystem::path> studio_data() const;
  std::filesystem::path music_app() const;
  std::chrono::steady_clock::time_point steady_now() const;
  void pause(std::chrono::milliseconds d) const;
};

}  // namespace zv::subs
