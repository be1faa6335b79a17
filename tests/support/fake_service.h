#pragma once
// Fake vendor service: a loopback HTTP (or HTTPS) server with scripted replies that records every
// request.
// It listens on 127.0.0.1 on a free port from construction until destruction; the destructor
// returns promptly even while a reply is being held back by its delay.
//
// Threads: the server answers on its own threads; on(), requests() and the other members may be
// called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json.h"
#include "tests/support/test_ca.h"

namespace zv::testing {

using FieldMap = std::multimap<std::string, std::string>;

struct RecordedRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // decoded, without the query
  std::string query;   // raw, as sent after '?'
  FieldMap query_fields;
  FieldMap headers;  // names lower-cased
  std::string body;
  FieldMap form;  // the body's fields when it is application/x-www-form-urlencoded, by name
  std::vector<std::pair<std::string, std::string>> form_in_order;  // the same fields as sent
  int remote_port = 0;  // the client's side of the connection: equal ports mean a reused connection

  std::optional<std::string> header(std::string_view lower_name) const;
  std::optional<std::string> query_value(std::string_view name) const;
  std::optional<std::string> form_value(std::string_view name) const;
  // The body read as JSON (key order kept); none when it is not JSON.
  std::optional<json::Value> json_body() const;
};

// How a reply's body goes out: whole with its length; in chunks with no length stated; with a stated
// length (`Reply::announced_bytes`) that the body falls short of, the connection closed after it;
// or, after the body, held open with nothing more until the service stops (a stalled server).
enum class BodyDelivery { whole, chunked, short_of_announced, stall_after_body };

struct Reply {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};
  // Held back this long before answering (a stalled service); cut short when the service stops.
  std::chrono::milliseconds delay{0};
  BodyDelivery delivery = BodyDelivery::whole;
  std::size_t announced_bytes = 0;  // short_of_announced: the length the headers state
};

// Computes the reply from the request; runs on a server thread.
using ReplyFunction = std::function<Reply(const RecordedRequest&)>;

class FakeService {
 public:
  FakeService();
  // HTTPS with the given certificate and key (test_tls() for the tests' own authority).
  explicit FakeService(const TestTls& tls);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Scripts the reply for an exact method and path (query ignored); a later call replaces it.
  // Paths without a script answer 404.
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, ReplyFunction reply);

  std::string base_url() const;  // "http://127.0.0.1:PORT", or "https://..." for the HTTPS mode
  int port() const { return port_; }

  std::vector<RecordedRequest> requests() const;
  std::optional<RecordedRequest> last_request() const;
  std::size_t request_count() const;
  // Waits until at least `count` requests have arrived or the limit passes.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Server;
  explicit FakeService(const TestTls* tls);

  Reply answer(const RecordedRequest& request);
  // Waits until the service stops.
  void wait_for_stop();

  std::unique_ptr<Server> server_;
  int port_ = 0;
  bool https_ = false;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // a request arrived, or the service stops
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, ReplyFunction> scripts_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace zv::testing
