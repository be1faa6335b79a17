#include "app/single_instance.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/data_dirs.h"
#include "platform/child_process.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real program under the temporary home; it must end on its own within 10 s.
platform::ChildExit start_program(const zv::testing::TempHome& home, std::vector<std::string> args) {
  platform::ChildSpec spec;
  spec.program = fs::path(ZV_BINARY_DIR) / "zelvo-studio";
  spec.args = std::move(args);
  spec.env["HOME"] = home.path().string();
  spec.env["XDG_DATA_HOME"] = std::nullopt;
  spec.deadline = 10s;
  auto exit = platform::run_child(spec, {}, {});
  EXPECT_TRUE(exit) << (exit ? "" : exit.error());
  return exit ? *exit : platform::ChildExit{};
}

// The listener takes requests one at a time, in the order they came. A request that is not "show",
// once the listener has closed it, means every request before it has been handled, its show
// included: what the starts sent is then all counted.
void wait_until_requests_before_are_handled(const fs::path& dir) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir / "instance.sock").string();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(fd, "ping\n", 5, MSG_NOSIGNAL), 5);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, 0);
  ::close(fd);
  ASSERT_EQ(got, 0) << "the listener did not close the request within 10 s";
}

TEST(SingleInstance, SecondStartAsksTheFirstToShowAndEnds) {
  zv::testing::TempHome home;
  InstanceLockFile lock_file;
  const fs::path dir = *app_data_dir();
  ASSERT_EQ(lock_file.acquire(dir), InstanceLock::acquired);
  std::atomic<int> shows{0};
  ASSERT_TRUE(start_show_listener(dir, [&] { ++shows; }));

  auto t0 = std::chrono::steady_clock::now();
  const auto plain = start_program(home, {});
  const auto plain_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_TRUE(plain.success());
  ASSERT_NO_FATAL_FAILURE(wait_until_requests_before_are_handled(dir));
  EXPECT_EQ(shows.load(), 1);
  EXPECT_GE(plain_ms.count(), 200);  // it waits before ending

  const auto quiet = start_program(home, {"--autostart"});
  EXPECT_TRUE(quiet.success());
  ASSERT_NO_FATAL_FAILURE(wait_until_requests_before_are_handled(dir));
  EXPECT_EQ(shows.load(), 1);  // an autostarted second instance posts nothing

  // Look-alike arguments are an ordinary start.
  EXPECT_TRUE(start_program(home, {"--Autostart", "autostart", "--autostart=1"}).success());
  ASSERT_NO_FATAL_FAILURE(wait_until_requests_before_are_handled(dir));
  EXPECT_EQ(shows.load(), 2);
  EXPECT_TRUE(lock_file.release());
}

TEST(SingleInstance, LockOfAKilledInstanceIsFree) {
  zv::testing::TempHome home;
  InstanceLockFile lock_file;
  const fs::path dir = *app_data_dir();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    const char held = lock_file.acquire(dir) == InstanceLock::acquired ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) _exit(1);
    ::pause();
    _exit(0);
  }
  ::close(ready[1]);
  // The child says when it holds the lock, however long a loaded machine takes to start it.
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(held, 'y');
  EXPECT_EQ(lock_file.acquire(dir), InstanceLock::held_elsewhere);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(fs::exists(dir / "instance.lock"));
  EXPECT_EQ(lock_file.acquire(dir), InstanceLock::acquired);
  lock_file.release();
}

TEST(SingleInstance, OfTwoAtOnceExactlyOneWins) {
  zv::testing::TempHome home;
  InstanceLockFile lock_file;
  const fs::path dir = *app_data_dir();
  // `go` starts both children together; each writes what it got to `tried` and holds it until
  // `done` closes, so the winner cannot give the lock up before the other has tried.
  int go[2], tried[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(tried), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::close(tried[0]);
      ::close(done[1]);
      char byte;
      (void)!::read(go[0], &byte, 1);
      const char won = lock_file.acquire(dir) == InstanceLock::acquired ? 'y' : 'n';
      if (::write(tried[1], &won, 1) != 1) _exit(1);
      (void)!::read(done[0], &byte, 1);
      _exit(0);
    }
    kids.push_back(pid);
  }
  ::close(go[0]);
  ::close(tried[1]);
  ::close(done[0]);
  ::close(go[1]);  // releases both
  std::string outcomes;
  char got = 0;
  while (outcomes.size() < kids.size() && ::read(tried[0], &got, 1) == 1) outcomes += got;
  ::close(tried[0]);
  ::close(done[1]);  // both have tried: let them end
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'y'), 1) << outcomes;
}

TEST(SingleInstance, NobodyListening) {
  zv::testing::TempHome home;
  EXPECT_FALSE(post_show_request(home.path()));
}

}  // namespace
}  // namespace zv
