#pragma once
// A bare TCP client for tests of the program's loopback servers: it sends exactly the bytes given
// (malformed heads, oversized heads, half a head) and reads whatever comes back until the server
// closes, so a test sees a reply that was never sent as an empty answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zv::testing {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port, std::chrono::milliseconds read_timeout = std::chrono::seconds(10)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(read_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the server has closed its side (a write may still succeed locally before that).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything until the server closes (or a reset, or the read time-out: `timed_out` says so).
  std::string read_all() {
    std::string out;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) timed_out_ = true;
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

  bool timed_out() const { return timed_out_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool timed_out_ = false;
};

// One exchange: the request bytes sent, the answer read to the end.
inline std::string raw_exchange(std::uint16_t port, std::string_view request) {
  RawConnection c(port);
  c.send(request);
  return c.read_all();
}

// The status code of an answer's first line, none for an empty or malformed answer.
inline std::optional<int> status_of(std::string_view answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return std::nullopt;
  return std::stoi(std::string(answer.substr(9, 3)));
}

// The body: what follows the blank line.
inline std::string body_of(std::string_view answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

// The head without the status line, each header line ending in "\r\n".
inline std::string headers_of(std::string_view answer) {
  const auto first = answer.find("\r\n");
  const auto end = answer.find("\r\n\r\n");
  if (first == std::string_view::npos || end == std::string_view::npos || end < first) return {};
  return std::string(answer.substr(first + 2, end - first));
}

}  // namespace zv::testing
