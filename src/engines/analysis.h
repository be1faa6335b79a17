#pragma once
// Analysis of the sound and music folders by the AI helper service: loading the saved analysis,
// analysis runs, pause, resume, cancel and forget, and the watch that pauses a run while
// DaVinci Resolve keeps the machine busy.
//
// Threads: every operation blocks on the helper service, so it runs on the blocking pool; each
// run has a watch thread of its own, which ends within one sampling period of the run's end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/resolve_process.h"
#include "engines/cpu_sampler.h"
#include "engines/helper_service.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::engines {

inline constexpr const char* kHelperBusyEvent = "sfx-ai-busy";
// Above this share of the whole machine (per cent) Resolve counts as busy.
inline constexpr double kResolveBusyPercent = 33.0;

struct WatchSettings {
  std::chrono::milliseconds period{3000};
  std::function<std::unique_ptr<CpuSampler>()> make_sampler{};  // empty: ProcCpuSampler
  bridge::ProcessSource processes{};                            // empty: bridge::process_snapshot
  std::function<std::optional<unsigned>()> hardware_threads{};  // empty: the system's
  std::function<std::vector<std::string>()> default_roots{};    // empty: the settings' sfx_paths
  std::chrono::seconds forget_timeout{60};                      // how long forget waits for its answer
};

class Analysis {
 public:
  Analysis(HelperService& helper, WatchSettings settings = {});
  ~Analysis();  // stops the watches and waits for them
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  Result<json::Value> load(const std::vector<std::string>& roots, bool music);
  // Without roots, the settings' sound folders (for music too). Blocks for the whole run.
  Result<json::Value> index(std::optional<std::vector<std::string>> roots,
                            std::optional<std::vector<std::string>> only, bool music);
  Result<json::Value> pause(bool paused);
  Result<json::Value> cancel();
  Result<json::Value> forget(const std::string& path, bool music);

  // Pauses or resumes the service for Resolve's load; a change of state is logged and told to
  // the pages. Overlapping watches change the state once.
  void set_helper_busy(bool busy);

  bool user_paused() const { return user_paused_.load(); }
  bool resolve_busy() const { return resolve_busy_.load(); }
  bool busy_override() const { return busy_override_.load(); }
  int running_watches();  // watch threads that have not ended yet

 private:
  struct WatchStop {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
  };
  void resolve_load_watch(const std::shared_ptr<WatchStop>& stop);
  bool sleep_period(WatchStop& stop);  // false once the run has ended

  HelperService& helper_;
  WatchSettings settings_;
  std::atomic<bool> user_paused_{false};
  std::atomic<bool> resolve_busy_{false};
  std::atomic<bool> busy_override_{false};

  std::mutex watches_mutex_;  // guards the two below
  std::condition_variable watches_ended_;
  std::vector<std::weak_ptr<WatchStop>> watches_;
  int running_watches_ = 0;
};

}  // namespace zv::engines
