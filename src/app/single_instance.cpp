#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/panic.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

bool socket_address(const fs::path& app_dir, sockaddr_un& addr) {
  const std::string path = (app_dir / "instance.sock").string();
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

InstanceLock InstanceLockFile::acquire(const fs::path& app_dir) {
  std::error_code ec;
  fs::create_directories(app_dir, ec);
  const int fd = ::open((app_dir / "instance.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return InstanceLock::unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return InstanceLock::held_elsewhere;
  }
  const int before = fd_.exchange(fd);
  if (before >= 0) ::close(before);  // a second acquire of one run keeps the newer descriptor
  return InstanceLock::acquired;
}

bool InstanceLockFile::release() {
  const int fd = fd_.exchange(-1);
  if (fd < 0) return false;
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return true;
}

namespace {

// One connected client of the show socket, waiting for its request.
struct ShowClient {
  int fd = -1;
  bool same_user = false;
  std::chrono::steady_clock::time_point deadline;
  std::string text;  // what it sent so far
};

// The peer must be this user (the folder is private too; this is the check that counts).
bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

constexpr std::size_t kRequestBytes = 4;  // "show"
// Read at most: a request's line whole ("show\n"), since closing a local socket with bytes unread
// resets the peer.
constexpr std::size_t kReadBytes = 16;

// Reads what the client has sent; true once its request is complete (or it will send no more).
bool read_request(ShowClient& c) {
  char buf[kReadBytes];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buf, kReadBytes - c.text.size(), MSG_DONTWAIT);
    if (n > 0) {
      c.text.append(buf, static_cast<std::size_t>(n));
      if (c.text.size() >= kRequestBytes) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

void serve_show_requests(int listen_fd, const std::function<void()>& on_show, const ShowListenerOptions& options) {
  using Clock = std::chrono::steady_clock;
  std::deque<ShowClient> clients;  // in the order they connected
  std::vector<pollfd> polled;
  for (;;) {
    polled.assign(1, pollfd{listen_fd, POLLIN, 0});
    for (const auto& c : clients) polled.push_back(pollfd{c.fd, POLLIN, 0});
    int timeout_ms = -1;
    if (!clients.empty()) {
      Clock::time_point first = clients.front().deadline;
      for (const auto& c : clients) first = std::min(first, c.deadline);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (::poll(polled.data(), polled.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto now = Clock::now();
    // Clients before new connections, oldest first, so requests are handled in the order they came.
    std::deque<ShowClient> waiting;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      ShowClient& c = clients[i];
      const bool complete = (polled[i + 1].revents != 0 && read_request(c)) || now >= c.deadline;
      if (!complete) {
        waiting.push_back(std::move(c));
        continue;
      }
      ::close(c.fd);
      if (c.same_user && c.text.starts_with("show")) run_guarded("show request", on_show);
    }
    clients = std::move(waiting);
    if ((polled[0].revents & (POLLERR | POLLNVAL)) != 0) break;
    if ((polled[0].revents & POLLIN) == 0) continue;
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        for (const auto& c : clients) ::close(c.fd);
        return;  // the socket is broken: second starts find nobody listening
      }
      if (clients.size() >= options.max_clients) {
        ::close(clients.front().fd);
        clients.pop_front();
      }
      clients.push_back(ShowClient{fd, peer_is_this_user(fd), Clock::now() + options.client_limit, {}});
    }
  }
  for (const auto& c : clients) ::close(c.fd);
}

}  // namespace

bool start_show_listener(const fs::path& app_dir, std::function<void()> on_show, ShowListenerOptions options) {
  sockaddr_un addr{};
  if (!socket_address(app_dir, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  ::unlink(addr.sun_path);  // a socket file of an earlier, ended run
  // Owner-only from the start: only this user's processes may ask.
  const mode_t old_mask = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return false;
  }
  std::thread([fd, on_show = std::move(on_show), options] {
    serve_show_requests(fd, on_show, options);
    ::close(fd);
  }).detach();
  return true;
}

bool post_show_request(const fs::path& app_dir) {
  sockaddr_un addr{};
  if (!socket_address(app_dir, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    sent = ::send(fd, "show\n", 5, MSG_NOSIGNAL) == 5;
  }
  ::close(fd);
  return sent;
}

}  // namespace zv
