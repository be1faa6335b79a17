/*
 * Runs the helper as a child process and exchanges JSON requests with it. call() locks the process
 * slot, replaces an ended client or starts the first one, then waits for the answer with the slot
 * unlocked, so many callers share one process. start_locked() checks the files, builds the
 * environment and starts the child; progress lines go to the pages as events instead of answering
 * a request. stop() empties the slot, and a later call() starts a new process.
 */
#include "engines/helper_service.h"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/data_dirs.h"
#include "core/events.h"
#include "core/log.h"

namespace zv::engines {

namespace fs = std::filesystem;

namespace {

constexpr int kHelperNiceness = 10;

// The error_code overload makes a path that can't be looked at, for example for lack of
// permission, count as absent instead of throwing.
bool can_examine(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);  // follows links: a dangling one is absent
}

// Each row is satisfied by the first name that is present.
const std::array<std::array<const char*, 2>, 6> kModelRows{{
    {"clap_audio_int8.onnx", "clap_audio.onnx"},
    {"clap_text_int8.onnx", "clap_text.onnx"},
    {"clap.json", nullptr},
    {"clap_mel.npy", nullptr},
    {"clap_labels.npz", nullptr},
    {"clap_tok/tokenizer.json", nullptr},
}};

bool is_progress(const json::Value& object) {
  const auto ev = object.find("ev");
  return ev != object.end() && ev->is_string() && ev->get_ref<const std::string&>() == "progress";
}

std::optional<unsigned> online_hardware_threads() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) return std::nullopt;
  return static_cast<unsigned>(n);
}

}  // namespace

fs::path helper_executable(const fs::path& studio_dir) { return studio_dir / "helper" / "vidazodi" / "vidazodi"; }
fs::path helper_models_dir(const fs::path& studio_dir) { return studio_dir / "models"; }

std::optional<fs::path> helper_command(const std::optional<fs::path>& studio_dir) {
  if (!studio_dir) return std::nullopt;
  fs::path exe = helper_executable(*studio_dir);
  if (!can_examine(exe)) return std::nullopt;
  return exe;
}

bool clap_models_ready(const std::optional<fs::path>& studio_dir) {
  if (!studio_dir) return false;
  const fs::path models = helper_models_dir(*studio_dir);
  // Either name in a row will do, so clap_audio_int8.onnx together with clap_text.onnx passes; one
  // row without a file fails the whole set.
  for (const auto& row : kModelRows) {
    bool present = false;
    for (const char* name : row) {
      if (name != nullptr && can_examine(models / name)) present = true;
    }
    if (!present) return false;
  }
  return true;
}

unsigned helper_thread_count(std::optional<unsigned> hardware_threads) {
  // About a quarter of the threads, held between 2 and 6: 4 or 8 give 2, 16 gives 4, 23 gives 5
  // and 32 gives 6. An unknown count gives 2.
  if (!hardware_threads || *hardware_threads <= 7) return 2;
  if (*hardware_threads >= 24) return 6;
  return *hardware_threads / 4;
}

HelperService::HelperService(Options options) : options_(std::move(options)) {
  if (!options_.studio_dir) options_.studio_dir = [] { return studio_data_dir(); };
  if (!options_.hardware_threads) options_.hardware_threads = online_hardware_threads;
}

HelperService::~HelperService() { stop(); }

// Must be called with process_mutex_ held, so that two first callers can't start two processes.
// The checks run in a fixed order: with both the models and the executable missing, the error is
// "models".
Result<std::shared_ptr<platform::JsonLinesClient>> HelperService::start_locked() {
  const std::optional<fs::path> studio = options_.studio_dir();
  if (!studio) return error("no LOCALAPPDATA");
  if (!clap_models_ready(studio)) return error("models");
  const std::optional<fs::path> exe = helper_command(studio);
  if (!exe) return error("helper");

  // Emptied at every start; when it cannot be made, standard error is discarded.
  const fs::path log_file = *studio / "studio_helper.log";
  { std::ofstream truncate(log_file, std::ios::out | std::ios::trunc); }

  platform::ChildSpec spec;
  spec.program = *exe;
  spec.args = {"serve"};
  // The child's output is appended, so without the emptying above the log of earlier starts would
  // stay in the file.
  spec.stderr_mode = platform::StderrMode::append_to_file;
  spec.stderr_file = log_file;
  spec.log_area = "helper: ";
  const std::string threads = std::to_string(helper_thread_count(options_.hardware_threads()));
  spec.env.insert_or_assign("HF_HUB_OFFLINE", std::string("1"));
  spec.env.insert_or_assign("ZS_ONNX", helper_models_dir(*studio).string());
  spec.env.insert_or_assign("ZS_DATA", studio->string());
  // The same limit goes into several variables, since OpenBLAS, OpenMP and MKL each have their
  // own.
  spec.env.insert_or_assign("ZS_THREADS", threads);
  spec.env.insert_or_assign("OPENBLAS_NUM_THREADS", threads);
  spec.env.insert_or_assign("OMP_NUM_THREADS", threads);
  spec.env.insert_or_assign("MKL_NUM_THREADS", threads);

  platform::JsonLinesOptions lines;
  lines.on_event = [](const json::Value& object) {
    if (is_progress(object)) emit_all(kHelperProgressEvent, object);
  };
  lines.is_event = is_progress;
  lines.stop_grace = std::chrono::milliseconds(0);  // stopping the helper kills it at once
  lines.id_placement = platform::IdPlacement::last;
  // Successive clients share this counter, so ids keep rising across restarts instead of beginning
  // again at 1.
  lines.id_counter = next_id_;
  lines.log_unreadable_lines = false;
  lines.skip_ill_formed_utf8 = true;
  lines.exited_text = "helper exited";
  lines.write_failed_text = "helper";
  lines.exit_log_text = "helper: служба помощника завершилась";

  Result<platform::JsonLinesClient> started = platform::JsonLinesClient::start(std::move(spec), std::move(lines));
  if (!started) return error("helper: " + started.error());
  auto client = std::make_shared<platform::JsonLinesClient>(std::move(*started));
  // Failure changes nothing: the service then runs at our own priority.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(client->pid()), kHelperNiceness);
  log_line("helper: служба помощника запущена");
  return client;
}

Result<json::Value> HelperService::call(json::Value request, std::chrono::seconds timeout) {
  // Refused before the slot is touched, so a malformed request never starts the service.
  if (!request.is_object()) return error("error");
  std::shared_ptr<platform::JsonLinesClient> client;
  {
    std::lock_guard lock(process_mutex_);
    if (client_ && !client_->is_running()) {
      // Killed with its group and reaped before the slot is let go.
      client_->stop();
      client_.reset();
    }
    if (!client_) {
      Result<std::shared_ptr<platform::JsonLinesClient>> started = start_locked();
      if (!started) return std::move(started).take_error();
      client_ = std::move(*started);
    }
    // The copy keeps this client alive during the wait, even if stop() or another call empties the
    // slot.
    client = client_;
  }
  // Waits without the slot's lock: searches are answered while an index run waits.
  Result<json::Value> answer = client->request(std::move(request), timeout);
  if (!answer) return answer;
  if (!answer->is_object()) return error("error");
  const auto ok = answer->find("ok");
  // Only a boolean true counts as success, so {"ok":1} is a failure. {"ok":false,"error":"x"}
  // returns "x", and an answer without an error text gives plain "error".
  if (ok != answer->end() && ok->is_boolean() && ok->get<bool>()) return answer;
  const auto text = answer->find("error");
  if (text != answer->end() && text->is_string()) return error(text->get<std::string>());
  return error("error");
}

void HelperService::stop() {
  std::shared_ptr<platform::JsonLinesClient> client;
  {
    std::lock_guard lock(process_mutex_);
    // Taken out under the mutex but stopped outside it, so other users of the slot aren't held up
    // by the kill.
    client = std::move(client_);
  }
  if (client) client->stop();
}

bool HelperService::available() const {
  const std::optional<fs::path> studio = options_.studio_dir();
  return helper_command(studio).has_value() && clap_models_ready(studio);
}

// A process that has ended gives 0 even while its client still sits in the slot.
int HelperService::running_pid() {
  std::lock_guard lock(process_mutex_);
  return client_ && client_->is_running() ? static_cast<int>(client_->pid()) : 0;
}

}  // namespace zv::engines
