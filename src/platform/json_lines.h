#pragma once
// JsonLinesClient: a long-lived child service that speaks one JSON object a line on its standard
// input and output. Each request gets a fresh numeric `id`; the first output line that is an
// object with that `id` (an integer) is its answer. Output objects with no integer `id`, or with
// one this client never issued, are events (progress and the like). An answer that arrives after
// its request gave up is dropped. Output lines that are not JSON objects are logged and skipped.
//
// Threads: request, is_running, pid and stop may be called from any thread, request from many
// at once. A reader thread delivers the callbacks; they must not call request or stop (the
// answer could only come through the thread that is waiting).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::platform {

// Error texts of request().
inline constexpr std::string_view kServiceTimeout = "timeout";  // no answer within the time-out
inline constexpr std::string_view kServiceExited = "service_exited";  // the service ended or was stopped

// Where a request's `id` goes: before the caller's keys, or after them (a caller's own `id` is
// replaced where it stands).
enum class IdPlacement { first, last };

struct JsonLinesOptions {
  std::function<void(const json::Value& event)> on_event{};  // may be empty
  LineHandler on_stderr_line{};                              // when stderr is piped; may be empty
  // How long stop() lets the service end by itself after its stdin closes.
  std::chrono::milliseconds stop_grace{1000};
  IdPlacement id_placement = IdPlacement::first;
  // Ids drawn from a counter several clients share (one service restarted keeps numbering on);
  // none: the client's own counter, from 1.
  std::shared_ptr<std::atomic<std::uint64_t>> id_counter{};
  // Output objects it accepts are events even when they carry a waiting request's `id`.
  std::function<bool(const json::Value& object)> is_event{};
  bool log_unreadable_lines = true;  // output lines that are not JSON objects
  // Output lines that are not valid UTF-8 are skipped like lines that are not JSON, and reading
  // goes on (file names echoed back may hold any bytes).
  bool skip_ill_formed_utf8 = false;
  // The error of waiters when the service ends, and of the request whose line could not be
  // written (empty: the same as `exited_text`).
  std::string exited_text{kServiceExited};
  std::string write_failed_text{};
  // Logged when the service ends by itself; empty: a line naming the program.
  std::string exit_log_text{};
};

class JsonLinesClient {
 public:
  // Starts the service from `spec`, with stdin piped and PYTHONUTF8=1 and PYTHONIOENCODING=utf-8
  // added to its environment. A deadline in `spec` limits the service's whole life.
  static Result<JsonLinesClient> start(ChildSpec spec, JsonLinesOptions options = {});

  JsonLinesClient(JsonLinesClient&&) noexcept;
  JsonLinesClient& operator=(JsonLinesClient&&) noexcept;  // stops the service it replaces
  ~JsonLinesClient();                                       // stop()

  // Sends `object_without_id` with an `id` placed as the options say as one compact line, and
  // waits for the answer object (returned whole, `id` included). Errors: kServiceTimeout, the
  // options' exited text (also for every waiter when the service ends), or a text for a request
  // that is not an object.
  Result<json::Value> request(json::Value object_without_id, std::chrono::milliseconds timeout);

  // The service is running and has not been stopped or lost.
  bool is_running() const;
  pid_t pid() const;

  // Closes the service's stdin, gives it the grace period to end, then kills its process group
  // and reaps it. Pending and later requests fail with kServiceExited. Idempotent.
  void stop();

 private:
  struct Impl;
  explicit JsonLinesClient(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::platform
