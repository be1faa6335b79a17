#include "platform/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/panic.h"
#include "records/text.h"

namespace zv::platform {

namespace {

constexpr std::size_t kReadPieceBytes = 2048;

std::string system_error_text(int code) { return std::system_category().message(code); }

void init_sodium() {
  static std::once_flag once;
  // sodium_init returns 1 when the library is already running, so only a negative result counts as
  // failure. That aborts, since no token could be drawn without a random source.
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      std::fputs("fatal: libsodium cannot start (no random source)\n", stderr);
      std::abort();
    }
  });
}

template <class T>
void append_little_endian(std::string& out, T value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>(static_cast<unsigned char>(value & 0xFF)));
    value >>= 8;
  }
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The first two words of a line, split at ASCII white space.
std::pair<std::string, std::string> first_two_words(std::string_view line) {
  // Missing words stay empty: "GET /p/x HTTP/1.1" gives "GET" and "/p/x", while a lone "GET" gives
  // an empty path, which split_path then turns away.
  std::string words[2];
  std::size_t i = 0;
  for (auto& word : words) {
    while (i < line.size() && is_ascii_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i])) ++i;
    word = std::string(line.substr(start, i - start));
  }
  return {std::move(words[0]), std::move(words[1])};
}

bool has_head_byte_outside_text(std::string_view s) {
  for (const char ch : s) {
    // Plain char may be signed, and then UTF-8 bytes from 0x80 up would compare below 0x20 and be
    // taken for control bytes.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> filter_range_value(std::string_view value) {
  // Only the characters are checked, not their order: "bytes=0-99" passes, and so do "bytes="
  // alone and "bytes=-,".
  if (value.size() < 6 || value.size() > 99 || !value.starts_with("bytes=")) return std::nullopt;
  for (const char c : value.substr(6)) {
    if (!((c >= '0' && c <= '9') || c == ',' || c == '-')) return std::nullopt;
  }
  return std::string(value);
}

std::string_view http_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string make_access_token() {
  init_sodium();
  // The hashed input comes to 52 bytes: 32 random ones, 16 for the time and 4 for the process id.
  std::string input;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t random = 0;
    randombytes_buf(&random, sizeof random);
    append_little_endian(input, random, 8);
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A 128-bit count whose high half is zero until the year 2262.
  append_little_endian(input, ns > 0 ? static_cast<std::uint64_t>(ns) : std::uint64_t{0}, 8);
  append_little_endian(input, std::uint64_t{0}, 8);
  append_little_endian(input, static_cast<std::uint32_t>(::getpid()), 4);

  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(input.data()), input.size());
  std::string token;
  append_hex(token, std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
  return token;
}

bool token_equal(std::string_view a, std::string_view b) {
  init_sodium();
  // The length is no secret (every token has 32 digits); the bytes are compared in fixed time.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---- writer

bool LoopbackReplyWriter::write_all(std::string_view bytes) {
  if (failed_) return false;
  while (!bytes.empty()) {
    // send() may take only part of the bytes, so the loop drops what was sent and goes on with the
    // rest. MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE,
    // which by default ends the process. A send blocked on a full socket buffer returns when
    // stop() shuts the socket down.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The flag sticks, so later writes cannot resume behind a gap in the reply.
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool LoopbackReplyWriter::send_short(int status) {
  head_sent_ = true;
  return write_all(fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status,
                               http_reason_phrase(status)));
}

bool LoopbackReplyWriter::send_head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, http_reason_phrase(status));
  for (const auto& [name, value] : headers) {
    // A bad header is skipped and the others still go out. A ':' in the name would move the point
    // where the reader splits name from value.
    if (name.empty() || name.find(':') != std::string::npos || has_head_byte_outside_text(name) ||
        has_head_byte_outside_text(value))
      continue;
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  // No Content-Length is added here. Unless the caller's headers give a length, the end of the
  // connection marks the end of the body.
  head += "Connection: close\r\n\r\n";
  head_sent_ = true;
  return write_all(head);
}

bool LoopbackReplyWriter::send_body(std::string_view bytes) { return write_all(bytes); }

// ---- server

struct LoopbackServer::Shared {
  // start() fills in the handler, options, token and descriptors before the accept thread exists,
  // and the threads then read them without the lock. Several connection threads may be inside the
  // handler at once, so it must cope with parallel calls.
  LoopbackHandler handler;
  LoopbackServerOptions options;
  std::string token;
  int listen_fd = -1;
  // An eventfd that accept_loop polls next to the listening socket. stop() writes to it once and
  // nothing reads it, so it stays readable.
  int wake_fd = -1;
  std::thread accept_thread;

  mutable std::mutex mutex;
  std::condition_variable idle;
  std::set<int> open_fds;  // connections being served; closed by their thread under `mutex`
  bool stopping = false;

  const std::string& where() const { return options.name; }
};

namespace {

using Shared = LoopbackServer::Shared;

// Reads the head; none when the connection ends, times out or passes the limit first.
std::optional<std::string> read_head(int fd, std::size_t limit, std::size_t& head_end) {
  std::string buffer;
  char piece[kReadPieceBytes];
  for (;;) {
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // end of stream, an error or the receive timeout
    buffer.append(piece, static_cast<std::size_t>(n));
    if (buffer.size() >= 4) {
      // The search covers the whole buffer, since the blank line can straddle two pieces: "\r\n\r"
      // at the end of one, "\n" at the start of the next. Bytes received behind it stay in the
      // buffer, and the caller cuts at head_end.
      if (const auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
        head_end = end;
        return buffer;
      }
    }
    // Checked after the search, so a head whose blank line arrives in the very piece that crosses
    // the limit is still accepted.
    if (buffer.size() > limit) return std::nullopt;
  }
}

// Splits "/<route>/<token>/<rest>"; false when the path has another form or another token.
bool split_path(std::string_view path, const std::string& token, LoopbackRequest& request) {
  // For "/p/<32 digits>/a/b?x=1" route_end is 2 and token_end is 35, so the token is the 32 bytes
  // from index 3, the route "p" and the rest "a/b?x=1". The '/' after the token is required,
  // though the rest may be empty. `path` may be a view of request.path, so that field must not be
  // written here.
  if (!path.starts_with('/')) return false;
  const auto route_end = path.find('/', 1);
  if (route_end == std::string_view::npos || route_end == 1) return false;
  const auto token_end = path.find('/', route_end + 1);
  if (token_end == std::string_view::npos) return false;
  if (!token_equal(path.substr(route_end + 1, token_end - route_end - 1), token)) return false;
  request.route = std::string(path.substr(1, route_end - 1));
  request.rest = std::string(path.substr(token_end + 1));
  return true;
}

void serve_connection(Shared& shared, int fd) {
  timeval timeout{};
  const auto ms = shared.options.receive_timeout.count();
  timeout.tv_sec = static_cast<time_t>(ms / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  std::size_t head_end = 0;
  const auto raw = read_head(fd, shared.options.head_limit_bytes, head_end);
  if (!raw) return;
  const std::string head = utf8_lossy(std::string_view(*raw).substr(0, head_end));

  LoopbackRequest request;
  std::string_view rest_of_head = head;
  bool first = true;
  while (!rest_of_head.empty() || first) {
    const auto line_end = rest_of_head.find("\r\n");
    const std::string_view line = rest_of_head.substr(0, line_end);
    // The head was cut before its blank line, so its last line has no "\r\n"; it empties the rest,
    // which ends the loop.
    rest_of_head = line_end == std::string_view::npos ? std::string_view() : rest_of_head.substr(line_end + 2);
    if (first) {
      std::tie(request.method, request.path) = first_two_words(line);
      first = false;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(trim_ascii_space(line.substr(0, colon)));
    std::string value(trim_ascii_space(line.substr(colon + 1)));
    if (equal_ignoring_ascii_case(name, "range")) request.range = value;
    request.headers.emplace_back(std::move(name), std::move(value));
  }

  LoopbackReplyWriter writer(fd);
  if (!split_path(request.path, shared.token, request)) {
    writer.send_short(404);
    return;
  }
  shared.handler(request, writer);
}

void connection_thread(std::shared_ptr<Shared> shared, int fd) {
  // run_guarded keeps an exception from the handler inside this call, so the close and the erase
  // below still happen and stop() is not left waiting for this descriptor.
  run_guarded(shared->where(), [&] { serve_connection(*shared, fd); });
  std::lock_guard lock(shared->mutex);
  // Closed under the lock, so stop() never shuts down a number the system has given out again.
  ::close(fd);
  shared->open_fds.erase(fd);
  if (shared->open_fds.empty()) shared->idle.notify_all();
}

void accept_loop(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    pollfd fds[2] = {{shared->listen_fd, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Looked at before the listening socket, so a stop wins over connections still waiting to be
    // accepted.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(shared->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A failed accept is dropped and the loop goes on; out of descriptors or memory, the
      // pending connection stays readable, so wait a little rather than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    bool refused = false;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) {
        ::close(fd);
        return;
      }
      refused = shared->open_fds.size() >= shared->options.max_connections;
      // The descriptor goes in before its thread starts, so the cap counts it at once and stop()
      // finds it even if the thread has not run yet.
      if (!refused) shared->open_fds.insert(fd);
    }
    if (refused) {
      // A refused descriptor was not put in open_fds, so stop() cannot touch it and it can be
      // closed without the lock.
      LoopbackReplyWriter(fd).send_short(503);
      ::close(fd);
      continue;
    }
    try {
      // Detached because stop() waits for open_fds to empty rather than joining these threads. The
      // thread's own shared_ptr keeps Shared alive until it ends.
      std::thread(connection_thread, shared, fd).detach();
    } catch (const std::system_error&) {
      // No thread for it: the connection is closed unanswered, as if refused.
      std::lock_guard lock(shared->mutex);
      ::close(fd);
      shared->open_fds.erase(fd);
      if (shared->open_fds.empty()) shared->idle.notify_all();
    }
  }
}

}  // namespace

Result<int> listen_on_loopback(std::uint16_t& port, bool nonblocking, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return error(system_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first, since close() can overwrite errno.
    const int code = errno;
    ::close(fd);
    return error(system_error_text(code));
  }
  port = ntohs(address.sin_port);
  return fd;
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(LoopbackHandler handler, LoopbackServerOptions options) {
  if (options.name.empty()) options.name = "loopback server";
  // A cap of 0 would answer every connection with 503.
  if (options.max_connections == 0) options.max_connections = 1;
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  shared->options = std::move(options);

  std::uint16_t port = 0;
  auto listening = listen_on_loopback(port, false, SOMAXCONN);
  if (!listening) return std::move(listening).take_error();
  const int fd = *listening;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const int code = errno;
    ::close(fd);
    return error(system_error_text(code));
  }
  shared->listen_fd = fd;
  shared->wake_fd = wake;
  shared->token = make_access_token();

  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  server->port_ = port;
  server->shared_ = shared;
  try {
    shared->accept_thread = std::thread([shared] { run_guarded(shared->where(), [&] { accept_loop(shared); }); });
  } catch (const std::system_error& e) {
    ::close(fd);
    ::close(wake);
    // Without this the server's destructor would run stop() and close both descriptors a second
    // time.
    server->shared_.reset();
    return error(std::string(e.what()));
  }
  return server;
}

LoopbackServer::~LoopbackServer() { stop(); }

// A handler must not call this: its own descriptor stays in open_fds until it returns, so the wait
// at the end would not finish.
void LoopbackServer::stop() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->stopping = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(shared_->wake_fd, &one, sizeof one);
  // The accept thread must be gone before its descriptors close, or it could poll numbers the
  // system has given to something else. After the join nothing adds to open_fds any more, so the
  // shutdown below reaches every remaining connection.
  if (shared_->accept_thread.joinable()) shared_->accept_thread.join();
  ::close(shared_->listen_fd);
  ::close(shared_->wake_fd);
  std::unique_lock lock(shared_->mutex);
  // shutdown only wakes a blocked recv or send; closing stays with the connection's own thread.
  // The wait releases the mutex, so those threads can take their descriptors out of the set.
  for (const int fd : shared_->open_fds) ::shutdown(fd, SHUT_RDWR);
  shared_->idle.wait(lock, [this] { return shared_->open_fds.empty(); });
}

const std::string& LoopbackServer::token() const { return shared_->token; }

// Nothing is percent-encoded here. `route` must be non-empty and free of '/', or split_path would
// cut the path at other places and the request would get a 404.
std::string LoopbackServer::url(std::string_view route, std::string_view rest) const {
  return fmt::format("http://127.0.0.1:{}/{}/{}/{}", port_, route, shared_->token, rest);
}

std::size_t LoopbackServer::active_connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->open_fds.size();
}

}  // namespace zv::platform
