/*
 * Sends analysis requests to the helper service and, during an index run, samples Resolve's
 * processor use on a separate thread. index() registers a stop flag, starts the watch, blocks on
 * the service and then raises the flag; the watch reports through set_helper_busy(), which sends
 * pause or resume. Atomics shared by all runs decide who wins: a pause by the user blocks the load
 * pause, and a resume by the user during a load pause switches load pausing off until the next
 * index().
 */
#include "engines/analysis.h"

#include <unistd.h>

#include <thread>
#include <utility>

#include "core/events.h"
#include "core/log.h"
#include "core/panic.h"
#include "core/settings_store.h"

namespace zv::engines {

namespace {

using std::chrono::seconds;

constexpr seconds kLoadTimeout{300};
constexpr seconds kIndexTimeout{14'400};
constexpr seconds kControlTimeout{20};
// The process list is looked through on the first pass and every fifth after it.
constexpr unsigned kListEvery = 5;
// At the default period of 3 s, two busy samples in a row pause the run and three calm ones resume
// it. One sample of the other kind restarts the count, so a short spike changes nothing.
constexpr int kBusySamplesToPause = 2;
constexpr int kCalmSamplesToResume = 3;

json::Value text_list(const std::vector<std::string>& texts) {
  json::Value list = json::Value::array();
  for (const auto& t : texts) list.push_back(t);
  return list;
}

json::Value command(const char* name) {
  json::Value request = json::Value::object();
  request["cmd"] = name;
  return request;
}

std::optional<unsigned> online_threads() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) return std::nullopt;
  return static_cast<unsigned>(n);
}

}  // namespace

Analysis::Analysis(HelperService& helper, WatchSettings settings) : helper_(helper), settings_(std::move(settings)) {
  if (!settings_.make_sampler) settings_.make_sampler = [] { return std::make_unique<ProcCpuSampler>(); };
  if (!settings_.processes) settings_.processes = bridge::process_snapshot;
  if (!settings_.hardware_threads) settings_.hardware_threads = online_threads;
  if (!settings_.default_roots) settings_.default_roots = [] { return load_config().sfx_paths; };
}

// Raises the flag of every live watch, then waits for the count to reach zero, because the
// detached threads use this object until they end. The wait releases watches_mutex_, which they
// need to count themselves out.
Analysis::~Analysis() {
  std::unique_lock lock(watches_mutex_);
  for (auto& weak : watches_) {
    if (auto stop = weak.lock()) {
      std::lock_guard stop_lock(stop->mutex);
      stop->stop = true;
      stop->changed.notify_all();
    }
  }
  watches_ended_.wait(lock, [&] { return running_watches_ == 0; });
}

int Analysis::running_watches() {
  std::lock_guard lock(watches_mutex_);
  return running_watches_;
}

Result<json::Value> Analysis::load(const std::vector<std::string>& roots, bool music) {
  json::Value request = command(music ? "music_load" : "load");
  request["roots"] = text_list(roots);
  return helper_.call(std::move(request), kLoadTimeout);
}

Result<json::Value> Analysis::index(std::optional<std::vector<std::string>> roots,
                                    std::optional<std::vector<std::string>> only, bool music) {
  if (!roots) roots = settings_.default_roots();
  busy_override_.store(false);

  auto stop = std::make_shared<WatchStop>();
  {
    std::lock_guard lock(watches_mutex_);
    std::erase_if(watches_, [](const std::weak_ptr<WatchStop>& w) { return w.expired(); });
    watches_.push_back(stop);
    // Counted before the thread exists, so the destructor can't overlook a watch that is just
    // starting; the catch below takes the count back when no thread could be started.
    ++running_watches_;
  }
  try {
    std::thread([this, stop] {
      (void)run_guarded("engines/analysis.cpp: resolve load watch", [&] { resolve_load_watch(stop); });
      std::lock_guard lock(watches_mutex_);
      --running_watches_;
      watches_ended_.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(watches_mutex_);
    --running_watches_;
    return error(e.what());
  }

  json::Value request = command(music ? "music_index" : "index");
  request["roots"] = text_list(*roots);
  request["only"] = only ? text_list(*only) : json::Value(nullptr);
  Result<json::Value> result = helper_.call(std::move(request), kIndexTimeout);

  {
    std::lock_guard lock(stop->mutex);
    // Raised under the mutex, so the watch can't miss the wake-up between testing the flag and
    // going to sleep. This runs after a failed call too.
    stop->stop = true;
    stop->changed.notify_all();
  }
  return result;
}

Result<json::Value> Analysis::pause(bool paused) {
  user_paused_.store(paused);
  // exchange() clears the load pause and tells in one step whether it was in force; only then is
  // the override set and the pages told.
  if (!paused && resolve_busy_.exchange(false)) {
    busy_override_.store(true);
    json::Value payload = json::Value::object();
    payload["busy"] = false;
    emit_all(kHelperBusyEvent, payload);
  }
  return helper_.call(command(paused ? "pause" : "resume"), kControlTimeout);
}

Result<json::Value> Analysis::cancel() { return helper_.call(command("cancel"), kControlTimeout); }

Result<json::Value> Analysis::forget(const std::string& path, bool music) {
  json::Value request = command("forget");
  request["path"] = path;
  request["music"] = music;
  return helper_.call(std::move(request), settings_.forget_timeout);
}

void Analysis::set_helper_busy(bool busy) {
  if (busy && (user_paused_.load() || busy_override_.load())) return;
  // One step, so that two watches of overlapping runs change the state once.
  bool expected = !busy;
  if (!resolve_busy_.compare_exchange_strong(expected, busy)) return;
  // When the user has paused, the end of the load still changes the state and reaches the pages,
  // but the service stays paused.
  if (!user_paused_.load()) (void)helper_.call(command(busy ? "pause" : "resume"), kControlTimeout);
  log_line(std::string("helper: ") + (busy ? "DaVinci занят — разбор на паузе" : "DaVinci освободился — разбор дальше"));
  json::Value payload = json::Value::object();
  payload["busy"] = busy;
  emit_all(kHelperBusyEvent, payload);
}

bool Analysis::sleep_period(WatchStop& stop) {
  std::unique_lock lock(stop.mutex);
  stop.changed.wait_for(lock, settings_.period, [&] { return stop.stop; });
  return !stop.stop;
}

void Analysis::resolve_load_watch(const std::shared_ptr<WatchStop>& stop) {
  const std::optional<unsigned> threads = settings_.hardware_threads();
  const double n = threads ? static_cast<double>(*threads) : 4.0;
  std::unique_ptr<CpuSampler> sampler = settings_.make_sampler();
  int busy_samples = 0;
  int calm_samples = 0;
  unsigned tick = 0;
  pid_t resolve = 0;  // 0 while Resolve's process is not known

  while (sleep_period(*stop)) {
    const unsigned before = tick++;
    bool busy = false;
    if (resolve == 0 && before % kListEvery == 0) {
      if (auto listed = settings_.processes()) {
        for (const auto& entry : *listed) {
          if (entry.name == bridge::kResolveProcessName) {
            resolve = entry.pid;
            break;
          }
        }
      }
    }
    if (resolve != 0) {
      // ProcCpuSampler's first sample is 0, so a Resolve found on the first pass can pause the run
      // on the third at the earliest.
      const std::optional<double> percent = sampler->sample(resolve);
      if (!percent) {
        // The process can't be sampled any more: this pass counts as calm, and the next listing
        // pass looks for Resolve again.
        resolve = 0;
      } else {
        // The sample is in per cent of one thread: with 8 threads, 280 / 8 = 35 counts as busy and
        // 240 / 8 = 30 doesn't.
        busy = *percent / n > kResolveBusyPercent;
      }
    }
    if (busy) {
      calm_samples = 0;
      if (++busy_samples >= kBusySamplesToPause) set_helper_busy(true);
    } else {
      busy_samples = 0;
      if (++calm_samples >= kCalmSamplesToResume) set_helper_busy(false);
    }
  }
  // The run may end while the service is paused for load, so that pause is lifted here; without
  // one this does nothing.
  set_helper_busy(false);
}

}  // namespace zv::engines
