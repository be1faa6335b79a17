#include "records/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace zv::files {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

namespace {

Error last_error() { return Error{os_error(errno)}; }

Status write_all(int fd, std::string_view contents) {
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status write_with(const std::filesystem::path& path, std::string_view contents, bool sync, FileMode mode) {
  const bool owner_only = mode == FileMode::owner_only;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0666);
  if (fd < 0) return last_error();
  Status st;
  if (owner_only && ::fchmod(fd, 0600) != 0) st = last_error();
  if (st) st = write_all(fd, contents);
  if (st && sync && ::fsync(fd) != 0) st = last_error();
  if (::close(fd) != 0 && st) st = last_error();
  return st;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const Error e = last_error();
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Status write_file(const std::filesystem::path& path, std::string_view contents, FileMode mode) {
  return write_with(path, contents, /*sync=*/false, mode);
}

Status write_file_durable(const std::filesystem::path& path, std::string_view contents, FileMode mode) {
  return write_with(path, contents, /*sync=*/true, mode);
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         const std::filesystem::path& tmp, FileMode mode) {
  Status st = write_with(tmp, contents, /*sync=*/true, mode);
  if (st) st = rename_file(tmp, path);
  if (!st) ::unlink(tmp.c_str());
  return st;
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, FileMode mode) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  return write_file_atomic(path, contents, tmp, mode);
}

}  // namespace zv::files
