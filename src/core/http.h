#pragma once
// HTTP client on libcurl. An HttpClient is a cheap handle: copies share one pool (idle curl
// handles with their kept-alive connections, the DNS cache and TLS sessions), so a request
// through any copy may reuse a connection an earlier one left open. Redirects are followed (at
// most 10, http and https only, or https alone for a client made with `https_only`).
//
// Threads: any thread may call send/send_streaming on any copy at the same time. Each call takes
// a handle of its own from the pool for the whole transfer and blocks its thread until the end,
// so it belongs on a blocking pool, never on the main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.h"

namespace zv {

struct HttpSettings {
  std::string user_agent{};  // empty: no User-Agent header
  std::optional<std::chrono::milliseconds> connect_timeout{};
  std::optional<std::chrono::milliseconds> total_timeout{};  // whole request; none: no limit
  // Only https, for the request and for every redirect it follows: a client that fetches files
  // whose digest may be empty never takes them from a plain-text hop.
  bool https_only = false;
  // Certificate authorities to trust instead of the system's bundle (a PEM file); empty: the
  // system's. Certificates and host names are checked either way.
  std::string ca_file{};
  // No proxy at all, whatever the system or the environment (http_proxy, all_proxy...) names:
  // for peers on the loopback interface.
  bool no_proxy = false;

  bool operator==(const HttpSettings&) const = default;
};

enum class HttpMethod { get, post };

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url{};
  HttpFields headers{};  // name, value; sent in this order
  // POST: the body as is (set the content type in `headers`). Ignored when `form` is not empty.
  std::string body{};
  // Form fields, escaped and joined as application/x-www-form-urlencoded: the body of a POST,
  // the query of a GET (appended to the URL's own query).
  HttpFields form{};
  std::optional<std::chrono::milliseconds> timeout{};  // replaces the client's total_timeout
  // Limits of the two phases of an exchange: from the start until the final response's headers
  // have arrived, and from then until its body is complete. Either passing is a time-out error.
  std::optional<std::chrono::milliseconds> headers_timeout{};
  std::optional<std::chrono::milliseconds> body_timeout{};
  // The largest piece the body arrives in (at most 512 KiB); none: curl's own (16 KiB).
  std::optional<std::size_t> receive_buffer_bytes{};
};

struct HttpResponse {
  long status = 0;
  HttpFields headers{};  // of the final response after redirects; names lower-cased
  std::string body{};

  // The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view lower_name) const;
};

// Error texts: a time-out and an abort by the body receiver are told apart from other transport
// failures by these tests. An HTTP error status is never an error here: it is a response.
bool is_timeout_error(std::string_view error_text);
bool is_aborted_error(std::string_view error_text);
// The connection ended before the body reached the length the response announced.
bool is_short_body_error(std::string_view error_text);

// Receives the body in pieces; returning false aborts the transfer.
using HttpBodySink = std::function<bool(std::string_view chunk)>;
// Bytes received so far and the announced size when the server gave one.
using HttpProgress = std::function<void(std::uint64_t done_bytes, std::optional<std::uint64_t> total_bytes)>;
// Told the final response's status before its first body piece (a body of no bytes is never
// announced); returning false aborts the transfer.
using HttpStatusCheck = std::function<bool(long status)>;
// Told the final response's status and headers (names lower-cased) before its first body piece;
// returning false aborts the transfer.
using HttpHeadCheck = std::function<bool(long status, const HttpFields& headers)>;

class HttpClient {
 public:
  // Fails when curl cannot be set up or the settings are unusable (negative time-outs, a user
  // agent with line breaks).
  static Result<HttpClient> create(HttpSettings settings);

  const HttpSettings& settings() const { return settings_; }

  // Blocking. The response of any status, or the transport error text.
  Result<HttpResponse> send(const HttpRequest& request) const;

  // Blocking; the body goes to `on_body` as it arrives (only the final response's body, not
  // those of followed redirects), and the final status is the result. `on_progress` and
  // `on_status` may be empty.
  Result<long> send_streaming(const HttpRequest& request, HttpBodySink on_body, HttpProgress on_progress,
                              HttpStatusCheck on_status = {}) const;

  // As send_streaming, for a relay that must pass the response's head on before its body:
  // `on_head` gets status and headers before the first body piece. A body of no bytes is never
  // announced; `final_headers`, when given, receives the final response's headers at the end.
  Result<long> send_streaming_with_head(const HttpRequest& request, HttpHeadCheck on_head, HttpBodySink on_body,
                                        HttpFields* final_headers = nullptr) const;

 private:
  struct Pool;
  HttpClient(HttpSettings settings, std::shared_ptr<Pool> pool);
  Result<long> perform(const HttpRequest& request, const HttpBodySink& on_body, const HttpProgress& on_progress,
                       const HttpStatusCheck& on_status, HttpFields* headers, const HttpHeadCheck* on_head = nullptr) const;

  HttpSettings settings_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace zv
