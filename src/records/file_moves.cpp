/*
 * Moves and copies files without replacing an existing target, by letting the kernel do the
 * existence check in the same step that creates the name. A separate check beforehand would leave
 * a gap in which another process could create the target. Failures carry the errno text, so a
 * caller can tell an existing target from other errors.
 */
#include "records/file_moves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "records/files.h"

namespace zv::files {

namespace {

Error last_error() { return Error{os_error(errno)}; }

Status write_all(int fd, std::string_view contents) {
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    // write may take fewer bytes than asked: with 10 left and 4 taken, the pointer moves by 4 and
    // the loop offers the remaining 6.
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

}  // namespace

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two codes lead to the link fallback; any other, EEXIST included, is the final
  // answer.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  if (::unlink(from.c_str()) != 0) {
    // Captured before the next unlink, which may overwrite errno.
    const Error failed = last_error();
    ::unlink(to.c_str());
    return failed;
  }
  return {};
}

Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const Error failed = S_ISREG(st.st_mode) ? last_error() : Error{os_error(EINVAL)};
    ::close(in);
    return failed;
  }
  const mode_t mode = st.st_mode & 0777;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    const Error failed = last_error();
    ::close(in);
    return failed;
  }
  Status result;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result = last_error();
      break;
    }
    if (n == 0) break;
    // Only the n bytes just read are passed on, since the buffer's tail may hold an earlier block.
    if (result = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !result) break;
  }
  ::close(in);
  if (::close(out) != 0 && result) result = last_error();
  if (!result) ::unlink(to.c_str());
  return result;
}

}  // namespace zv::files
