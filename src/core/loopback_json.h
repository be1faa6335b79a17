#pragma once
// One JSON exchange with a peer on the loopback interface: a client of its own for the call, no
// proxy whatever the system or the environment say, one time limit for the whole exchange. A
// GET without a body, else a POST of the body as JSON.
//
// Threads: blocks the caller for the exchange (a blocking pool's thread).

#include <chrono>
#include <string>

#include "core/http.h"
#include "records/json.h"

namespace zv {

struct LoopbackExchange {
  enum class Kind {
    answered,     // `status` and the body's JSON in `value`
    no_response,  // refused, broken or over the time limit before an answer
    failed,       // the client could not be built, or the body is no JSON: `error` says which
  };
  Kind kind = Kind::no_response;
  long status = 0;
  json::Value value{};
  std::string error{};
};

// `body` null or pointing to a JSON null: GET; else POST with "Content-Type: application/json".
LoopbackExchange loopback_json_exchange(const std::string& url, const HttpFields& headers, const json::Value* body,
                                        std::chrono::milliseconds limit);

}  // namespace zv
