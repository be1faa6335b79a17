#pragma once
// The AI helper service (`vidazodi serve`, a downloadable module): started on the first request
// that needs it and again after it ended, spoken to in JSON lines. Each start is a client of its
// own, so the end of an old start fails only the requests written to it; a start found ended is
// killed with its process group and reaped before its slot is dropped, so no second service ever
// runs beside an untracked one. Ids come from one counter for the life of the object.
//
// Threads: call and stop from any thread but the main thread, call from many at once; progress
// lines reach the pages as "sfx-ai-progress" from the start's reader thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json_lines.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::engines {

// The service executable below the studio data folder, and its model set.
std::filesystem::path helper_executable(const std::filesystem::path& studio_dir);
std::filesystem::path helper_models_dir(const std::filesystem::path& studio_dir);
// The executable when it can be examined.
std::optional<std::filesystem::path> helper_command(const std::optional<std::filesystem::path>& studio_dir);
// Every row of the CLAP model set is present (dangling links count as absent).
bool clap_models_ready(const std::optional<std::filesystem::path>& studio_dir);
// Threads for the service's numeric libraries from the machine's online hardware threads.
unsigned helper_thread_count(std::optional<unsigned> hardware_threads);

inline constexpr const char* kHelperProgressEvent = "sfx-ai-progress";

class HelperService {
 public:
  struct Options {
    std::function<std::optional<std::filesystem::path>()> studio_dir{};  // empty: studio_data_dir
    std::function<std::optional<unsigned>()> hardware_threads{};        // empty: the system's
  };

  HelperService() : HelperService(Options{}) {}
  explicit HelperService(Options options);
  ~HelperService();
  HelperService(const HelperService&) = delete;
  HelperService& operator=(const HelperService&) = delete;

  // One request: `request` (an object) gets the next id as its last key (an `id` it has is
  // replaced where it stands); the answer object when its `ok` is true, else the error text.
  Result<json::Value> call(json::Value request, std::chrono::seconds timeout);

  // Kills and reaps the running service; its waiting requests fail with "helper exited".
  void stop();

  // The service can run: its executable and its whole model set are in place (nothing starts).
  bool available() const;

  // The running start's process id, 0 when none (for tests and the benchmark).
  int running_pid();

 private:
  Result<std::shared_ptr<platform::JsonLinesClient>> start_locked();

  Options options_;
  std::mutex process_mutex_;  // guards client_
  std::shared_ptr<platform::JsonLinesClient> client_;
  const std::shared_ptr<std::atomic<std::uint64_t>> next_id_ = std::make_shared<std::atomic<std::uint64_t>>(1);
};

}  // namespace zv::engines
