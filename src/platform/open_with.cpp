#include "platform/open_with.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace zv::platform {

namespace {

std::string open_tool() {
  const char* tool = std::getenv("ZV_OPEN_TOOL");
  return tool != nullptr && *tool != '\0' ? tool : "xdg-open";
}

// Waits for the child on a thread of its own so that it never stays a zombie; the handler may
// run for as long as the browser it started (xdg-open sometimes does).
void reap_later(pid_t child) {
  try {
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to spare: reap now if it is already done; otherwise it waits for our exit.
    waitpid(child, nullptr, WNOHANG);
  }
}

}  // namespace

void open_with_default_handler(const std::string& target) { (void)start_default_handler(target); }

Status start_default_handler(const std::string& target) {
  if (target.empty() || target.front() == '-') return error("refused to open \"" + target + "\"");
  const std::string tool = open_tool();

  posix_spawn_file_actions_t actions;
  if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) return error(std::strerror(failed));
  posix_spawnattr_t attributes;
  if (const int failed = posix_spawnattr_init(&attributes); failed != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return error(std::strerror(failed));
  }
  int failed = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A session of its own, so the handler outlives our terminal; our threads' blocked signals and
  // an ignored SIGPIPE must not be inherited.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes, &no_signals);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes, &default_signals);
  if (failed == 0)
    failed = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  if (failed == 0) {
    std::string program = tool;
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    failed = posix_spawnp(&child, program.c_str(), &actions, &attributes, argv, environ);
    if (failed == 0) reap_later(child);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return error(tool + ": " + std::strerror(failed));
  return {};
}

}  // namespace zv::platform
