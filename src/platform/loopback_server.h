#pragma once
// A small HTTP/1.1 server on the loopback interface for what the pages' media player must fetch
// over http (WebKitGTK's player refuses the program's own schemes): one request per connection,
// every reply closing it. It listens on 127.0.0.1 at a port the system picks, and every path
// carries the server's access token, made afresh for each server and compared in constant time:
//
//     /<route>/<token>/<rest>
//
// A request whose path is not of that form (or carries another token) gets "404 Not Found" here;
// the handler sees only requests that passed, with `route` and `rest` split out, and decides
// everything else (what `rest` names, which methods it serves).
//
// Per connection: a receive timeout on the socket (30 s unless set), the request head read in
// pieces of at most 2,048 bytes until its blank line; a head that passes 16,384 bytes without one,
// ends early or times out is closed without a reply. At most `max_connections` connections are
// served at once; one above that gets "503 Service Unavailable" and is closed.
//
// Threads: one accept thread per server and one thread per connection, which runs the handler;
// the handler may block (an upstream fetch, a file read). start/stop/port/token from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.h"

namespace zv::platform {

// One request head as the server read it.
struct LoopbackRequest {
  std::string method;  // the first word of the request line, as sent ("GET", "HEAD", ...)
  std::string path;    // the second word, as sent (no percent-decoding)
  std::string route;   // the path's first segment ("p" of "/p/<token>/<rest>")
  std::string rest;    // everything after the token's '/', as sent (may hold further '/' or '?')
  // The value of the last "Range" header (name in any letter case), white space trimmed; none
  // without one. Not checked: see filter_range_value.
  std::optional<std::string> range;
  // Every header line with a ':' in arrival order: name and value with white space trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The Range value to pass on: 6 to 99 bytes, "bytes=" and then only decimal digits, ',' and '-'.
// Anything else (a space, "Bytes=", another unit) gives none.
std::optional<std::string> filter_range_value(std::string_view value);

// The standard reason phrase of an HTTP status code ("Partial Content"); empty when it has none.
std::string_view http_reason_phrase(int status);

// Writes one reply to the connection. Every write returns false once the connection is gone
// (the player closed it, or the server stops); nothing is written after a failed write.
class LoopbackReplyWriter {
 public:
  // "HTTP/1.1 <status> <reason>\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".
  bool send_short(int status);
  // "HTTP/1.1 <status> <reason>\r\n", each "name: value\r\n" in order, then "Connection: close"
  // and the blank line. A header whose name or value holds a CR, LF or another control byte
  // (tab excepted) is left out, so nothing taken from outside can end the head early.
  bool send_head(int status, const std::vector<std::pair<std::string, std::string>>& headers);
  // Body bytes, after send_head.
  bool send_body(std::string_view bytes);

  bool head_sent() const { return head_sent_; }
  bool failed() const { return failed_; }

  explicit LoopbackReplyWriter(int socket_fd) : fd_(socket_fd) {}

 private:
  bool write_all(std::string_view bytes);

  int fd_ = -1;
  bool head_sent_ = false;
  bool failed_ = false;
};

// Serves one request; the connection is closed when it returns (a handler that wrote nothing
// closes it without a reply). Runs on the connection's thread; an exception it throws is logged
// as a panic and the connection closed.
using LoopbackHandler = std::function<void(const LoopbackRequest& request, LoopbackReplyWriter& reply)>;

struct LoopbackServerOptions {
  std::chrono::milliseconds receive_timeout{30'000};
  std::size_t max_connections = 32;
  std::size_t head_limit_bytes = 16'384;
  // Names the server's threads in panic lines ("loopback server" unless set).
  std::string name{};
};

class LoopbackServer {
 public:
  // Binds 127.0.0.1 port 0, makes the token and starts the accept thread. The error is the
  // system's text of the failed step.
  static Result<std::unique_ptr<LoopbackServer>> start(LoopbackHandler handler, LoopbackServerOptions options = {});

  // Stops: no new connections, open ones are shut down (a blocked read or write returns), and
  // returns once every connection thread has ended.
  ~LoopbackServer();
  void stop();

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // 32 lower-case hex digits, fixed for the server's life.
  const std::string& token() const;
  // "http://127.0.0.1:<port>/<route>/<token>/<rest>".
  std::string url(std::string_view route, std::string_view rest) const;

  // Connections being served now (the ones refused above the cap not counted).
  std::size_t active_connections() const;

  struct Shared;

 private:
  LoopbackServer() = default;

  std::uint16_t port_ = 0;
  std::shared_ptr<Shared> shared_;
};

// A fresh access token: 32 lower-case hex digits, the first 16 bytes of a SHA-256 over four
// random 64-bit values, the wall-clock time in nanoseconds (128 bits) and the process id, each
// little-endian.
std::string make_access_token();

// Equal texts, compared in time that does not depend on where they differ (sodium_memcmp).
bool token_equal(std::string_view a, std::string_view b);

// A listening TCP socket on 127.0.0.1 at a port the system picks, close-on-exec and, when asked,
// non-blocking; `port` receives the port. The descriptor is the caller's to close.
Result<int> listen_on_loopback(std::uint16_t& port, bool nonblocking, int backlog);

}  // namespace zv::platform
