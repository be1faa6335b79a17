#include "app/single_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST(SingleInstance, SecondStartAsksTheFirstToShowAndEnds) {
  zv::testing::TempHome home;
  const fs::path dir = *app_data_dir();
  ASSERT_EQ(acquire_instance_lock(dir), InstanceLock::acquired);
  std::atomic<int> shows{0};
  ASSERT_TRUE(start_show_listener(dir, [&] { ++shows; }));

  auto t0 = std::chrono::steady_clock::now();
  const auto plain = start_program(home, {});
  const auto plain_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_TRUE(plain.success());
  for (int i = 0; i < 200 && shows.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(shows.load(), 1);
  EXPECT_GE(plain_ms.count(), 200);  // it waits before ending

  const auto quiet = start_program(home, {"--autostart"});
  EXPECT_TRUE(quiet.success());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shows.load(), 1);  // an autostarted second instance posts nothing

  // Look-alike arguments are an ordinary start.
  EXPECT_TRUE(start_program(home, {"--Autostart", "autostart", "--autostart=1"}).success());
  for (int i = 0; i < 200 && shows.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(shows.load(), 2);
  EXPECT_TRUE(release_instance_lock());
}

TEST(SingleInstance, LockOfAKilledInstanceIsFree) {
  zv::testing::TempHome home;
  const fs::path dir = *app_data_dir();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    const char held = acquire_instance_lock(dir) == InstanceLock::acquired ? 'y' : 'n';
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
  EXPECT_EQ(acquire_instance_lock(dir), InstanceLock::held_elsewhere);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(fs::exists(dir / "instance.lock"));
  EXPECT_EQ(acquire_instance_lock(dir), InstanceLock::acquired);
  release_instance_lock();
}

TEST(SingleInstance, OfTwoAtOnceExactlyOneWins) {
  zv::testing::TempHome home;
  const fs::path dir = *app_data_dir();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char go;
      ::close(fds[1]);
      (void)!::read(fds[0], &go, 1);  // both start together
      const bool won = acquire_instance_lock(dir) == InstanceLock::acquired;
      ::usleep(200000);
      _exit(won ? 0 : 3);
    }
    kids.push_back(pid);
  }
  ::close(fds[0]);
  ::close(fds[1]);  // releases both
  int winners = 0;
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    winners += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(winners, 1);
}

TEST(SingleInstance, NobodyListening) {
  zv::testing::TempHome home;
  EXPECT_FALSE(post_show_request(home.path()));
}

}  // namespace
}  // namespace zv
