#pragma once
// Runs part of a test in a forked child process: with a umask of its own (the umask is the whole
// process's), under a memory limit, and ended by a watchdog alarm. A fault that would block for
// ever (a FIFO opened for reading) or read without end (a link to /dev/zero) then fails its test
// in bounded time instead of holding the test run or the machine. The child hands back one text,
// what `body` returned; the parent learns how the child ended.
//
//   const auto run = zv::testing::run_in_child([] { return describe(load_something()); }, /*umask=*/0);
//   EXPECT_EQ(run.text, "...") << run.ending;

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace zv::testing {

// SIGALRM ends a child still running after this long; it may take this much more address space
// than it had at the fork.
inline constexpr unsigned kChildWatchdogSeconds = 30;
inline constexpr std::uint64_t kChildExtraMemoryBytes = 1024ull << 20;

struct ChildRun {
  std::string text;    // what `body` returned, or "exception: ..." when it threw
  bool finished = false;  // the child returned from `body` and exited normally
  std::string ending;  // "exit 0", "signal 14 (the watchdog)", ...
};

namespace detail {
inline std::uint64_t address_space_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}
}  // namespace detail

// `umask`: the child's own; the parent's when none.
inline ChildRun run_in_child(const std::function<std::string()>& body, std::optional<mode_t> umask = std::nullopt) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {"", false, "no pipe"};
  const pid_t pid = ::fork();
  if (pid < 0) return {"", false, "no fork"};
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (umask) ::umask(*umask);
    const rlim_t cap = detail::address_space_bytes() + kChildExtraMemoryBytes;
    const rlimit memory{cap, cap};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(kChildWatchdogSeconds);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    }
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(pipe_fds[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildRun run;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      run.text.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.finished = WEXITSTATUS(status) == 0;
    run.ending = "exit " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    run.ending = "signal " + std::to_string(WTERMSIG(status)) + (WTERMSIG(status) == SIGALRM ? " (the watchdog)" : "");
  }
  return run;
}

}  // namespace zv::testing
