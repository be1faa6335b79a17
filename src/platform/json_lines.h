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

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/child_process.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::platform {

// Error texts of request().
inline constexpr std::string_view kServiceTimeout = "timeout";  // no answer within the time-out
inline constexpr std::string_view kServiceExited = "service_exited";  // the service ended or was stopped

struct JsonLinesOptions {
  std::function<void(const json::Value& event)> on_event{};  // may be empty
  LineHandler on_stderr_line{};                              // when stderr is piped; may be empty
  // How long stop() lets the service end by itself after its stdin closes.
  std::chrono::milliseconds stop_grace{1000};
};

class JsonLinesClient {
 public:
  // Starts the service from `spec`, with stdin piped and PYTHONUTF8=1 and PYTHONIOENCODING=utf-8
  // added to its environment. A deadline in `spec` limits the service's whole life.
  static Result<JsonLinesClient> start(ChildSpec spec, JsonLinesOptions options = {});

  JsonLinesClient(JsonLinesClient&&) noexcept;
  JsonLinesClient& operator=(JsonLinesClient&&) noexcept;  // stops the service it replaces
  ~JsonLinesClient();                                       // stop()

  // Sends `object_without_id` with an `id` put first (an `id` it already has is replaced) as one
  // compact line, and waits for the answer object (returned whole, `id` included). Errors:
  // kServiceTimeout, kServiceExited (also for every waiter when the service ends), or a text for
  // a request that is not an object.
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
