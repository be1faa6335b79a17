#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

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

bool start_show_listener(const fs::path& app_dir, std::function<void()> on_show) {
  sockaddr_un addr{};
  if (!socket_address(app_dir, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  std::thread([fd, on_show = std::move(on_show)] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The peer must be this user (the folder is private too; this is the check that counts).
      ucred cred{};
      socklen_t len = sizeof cred;
      const bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
      char buf[16] = {};
      timeval tv{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t n = ::recv(client, buf, sizeof buf - 1, 0);
      ::close(client);
      if (same_user && n >= 4 && std::strncmp(buf, "show", 4) == 0) run_guarded("show request", on_show);
    }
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
