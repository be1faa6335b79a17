/*
 * Reads, writes, replaces, moves and copies whole files through POSIX calls, turning errno into
 * error text at the point of failure. The plain and durable writers and the atomic replace share
 * one routine, which differs only by flush and permission mode. Each function closes the
 * descriptors it opens on its failure paths too, and keeps the first error rather than a later one
 * from cleaning up.
 */
#include "records/files.h"
#include "records/file_moves.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace zv::files {

// The error_code overload keeps a failed lookup from throwing; the call then returns false.
bool is_regular(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

namespace {

Error last_error() { return Error{os_error(errno)}; }

// Loops until nothing is left, because write may take only part of the data. Empty contents make
// no write call and succeed.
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

// Each step runs only while the status is still good, but close runs regardless, so the descriptor
// is released and the first error is the one returned.
Status write_with(const std::filesystem::path& path, std::string_view contents, bool sync, FileMode mode) {
  const bool owner_only = mode == FileMode::owner_only;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0666);
  if (fd < 0) return last_error();
  Status st;
  // The mode given to open counts only when the file is created, so an existing file is narrowed
  // here, before any content is written to it.
  if (owner_only && ::fchmod(fd, 0600) != 0) st = last_error();
  if (st) st = write_all(fd, contents);
  if (st && sync && ::fsync(fd) != 0) st = last_error();
  // Some file systems report a failed write only at close, so its result counts unless an earlier
  // error is already held.
  if (::close(fd) != 0 && st) st = last_error();
  return st;
}

Error not_regular() { return Error{"not a regular file"}; }

Error too_large(std::uint64_t max_bytes) { return Error{fmt::format("larger than {} bytes", max_bytes)}; }

// Reads until end of file; the caller keeps ownership of the descriptor. The size hint only sets
// the first reservation, capped by the bound, and the bytes actually read decide the outcome.
Result<std::string> read_to_end(int fd, std::uint64_t size_hint, std::uint64_t max_bytes) {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(size_hint, max_bytes)));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return out;
    // Checked before appending, so the result never exceeds the bound: with a bound of 100 and 90
    // bytes held, a read of 10 is accepted and one of 11 is refused.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large(max_bytes);
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::string out;
  struct stat st {};
  // The size only saves reallocations; if it is unknown or zero, the loop below still reads to the
  // end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may change errno.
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

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return not_regular();
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);
  // Non-blocking, should the name have become a FIFO since the look above.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return last_error();
  // Starts as the refusal, which stands if the opened descriptor turns out not to be a regular
  // file.
  Result<std::string> out = not_regular();
  if (::fstat(fd, &st) != 0) {
    out = last_error();
  } else if (S_ISREG(st.st_mode)) {
    out = read_to_end(fd, static_cast<std::uint64_t>(st.st_size), max_bytes);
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

// The flush comes before the rename, so the new name is not given to data still waiting to reach
// the disk. `tmp` must be on the same file system as `path`, since rename cannot cross file
// systems.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         const std::filesystem::path& tmp, FileMode mode) {
  Status st = write_with(tmp, contents, /*sync=*/true, mode);
  if (st) st = rename_file(tmp, path);
  if (!st) ::unlink(tmp.c_str());
  return st;
}

// Walks the path from its first part, making each prefix in turn: "a/b/c" tries "a", "a/b", then
// "a/b/c". An empty path makes nothing and succeeds.
Status create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) == 0) {
      // The umask may have taken the owner's own bits too.
      if (::chmod(made.c_str(), 0700) != 0) return last_error();
      continue;
    }
    // Saved because the stat below may overwrite it. A failed mkdir is no error if a folder, or a
    // link to one, is already there.
    const int err = errno;
    struct stat st {};
    if (::stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST here means something other than a folder holds the name, so ENOTDIR describes the
    // obstacle better.
    return Error{os_error(err == EEXIST ? ENOTDIR : err)};
  }
  return {};
}

Status make_private_folder(const std::filesystem::path& folder) {
  if (Status made = create_private_folders(folder); !made) return made;
  if (::chmod(folder.c_str(), 0700) != 0) return last_error();
  return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, FileMode mode) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  return write_file_atomic(path, contents, tmp, mode);
}

// The moves and copies of file_moves.h share the writing helpers above.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL and ENOSYS mean that the flag or the call is unsupported. The fallback still cannot
  // replace the target, as link fails with EEXIST when the name is taken.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  if (::unlink(from.c_str()) != 0) {
    // If the source name cannot be removed, the new link is taken back so the file does not keep
    // both names.
    const Error failed = last_error();
    ::unlink(to.c_str());
    return failed;
  }
  return {};
}

namespace {

// A clone where the file system shares blocks, else the kernel's copy, else reads and writes.
Status copy_bytes(int from, int to) {
  if (::ioctl(to, FICLONE, from) == 0) return {};
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, so repeated calls
    // continue through the file, and a switch to the loop below resumes where this one stopped.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return {};
    if (n > 0 || errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) break;
    return last_error();
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (Status written = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written)
      return written;
  }
}

}  // namespace

Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Non-blocking, so a FIFO is refused rather than waited on.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return last_error();
  struct stat st{};
  const bool looked = ::fstat(in, &st) == 0;
  // The file type is judged only when fstat succeeded; otherwise its own error is reported.
  if (!looked || !S_ISREG(st.st_mode)) {
    const Error failed = looked ? Error{os_error(EINVAL)} : last_error();
    ::close(in);
    return failed;
  }
  const mode_t mode = st.st_mode & 07777;
  // O_EXCL makes creation fail if the name exists, so the unlink on failure further down can only
  // concern a file this call created.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    const Error failed = last_error();
    ::close(in);
    return failed;
  }
  Status result = copy_bytes(in, out);
  // The umask may have taken bits of the source's mode.
  if (result && ::fchmod(out, mode) != 0) result = last_error();
  ::close(in);
  if (::close(out) != 0 && result) result = last_error();
  if (!result) ::unlink(to.c_str());
  return result;
}

// Matches the end of the text, since the words before it come from strerror. On Linux EEXIST is
// 17, so "File exists (os error 17)" matches; the opening bracket in the suffix keeps 117 from
// matching.
bool is_exists_error(const Status& status) {
  return !status && status.error().ends_with(fmt::format("(os error {})", EEXIST));
}

}  // namespace zv::files
