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
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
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

// A client of the show socket, connected (and -1 when it cannot connect).
int connect_client(const fs::path& dir) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir / "instance.sock").string();
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the listener has closed this client: waits up to 10 s for the end of its stream.
bool closed_by_listener(int fd) {
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) == 0;
}

// Whether the listener still holds this client open, asked without waiting.
bool still_open(int fd) {
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// The listener handles requests that have arrived in the order their clients connected. A request
// that is not "show", once the listener has closed it, means every request sent before it has been
// handled, its show included: what the starts sent is then all counted.
void wait_until_requests_before_are_handled(const fs::path& dir) {
  const int fd = connect_client(dir);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "ping\n", 5, MSG_NOSIGNAL), 5);
  const bool closed = closed_by_listener(fd);
  ::close(fd);
  ASSERT_TRUE(closed) << "the listener did not close the request within 10 s";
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

// Silent clients are held open for the whole test, so a show that arrives while all of them are
// still connected cannot have waited for any of them.
TEST(ShowListener, SilentClientsDoNotDelayAShow) {
  zv::testing::TempHome home;
  const fs::path dir = *app_data_dir();
  fs::create_directories(dir);
  // Shared with the listener's thread, which outlives the test.
  struct Probe {
    std::mutex mutex;
    std::vector<int> silent;  // under the mutex
    std::promise<std::size_t> open_at_show;
    std::atomic<bool> shown{false};
  };
  auto probe = std::make_shared<Probe>();
  ASSERT_TRUE(start_show_listener(
      dir,
      [probe] {
        if (probe->shown.exchange(true)) return;
        std::size_t open = 0;
        {
          std::lock_guard lock(probe->mutex);
          open = static_cast<std::size_t>(std::count_if(probe->silent.begin(), probe->silent.end(), still_open));
        }
        probe->open_at_show.set_value(open);
      },
      ShowListenerOptions{.client_limit = std::chrono::minutes(10)}));
  for (int i = 0; i < 10; ++i) {
    const int fd = connect_client(dir);
    ASSERT_GE(fd, 0);
    std::lock_guard lock(probe->mutex);
    probe->silent.push_back(fd);
  }
  auto result = probe->open_at_show.get_future();
  ASSERT_TRUE(post_show_request(dir));
  ASSERT_EQ(result.wait_for(60s), std::future_status::ready) << "no show while ten clients sent nothing";
  EXPECT_EQ(result.get(), 10u);
  std::lock_guard lock(probe->mutex);
  for (const int fd : probe->silent) ::close(fd);
}

TEST(ShowListener, OnlyAShowRequestShows) {
  zv::testing::TempHome home;
  const fs::path dir = *app_data_dir();
  fs::create_directories(dir);
  std::atomic<int> shows{0};
  ASSERT_TRUE(start_show_listener(dir, [&] { ++shows; }));
  struct Case {
    std::vector<std::string> pieces;  // sent one after the other, then the client closes
    int shows;
  };
  const Case cases[] = {
      {{"show\n"}, 1},
      {{"sh", "ow"}, 1},  // a request in two pieces
      {{"showing"}, 1},
      {{"ping\n"}, 0},
      {{"Show\n"}, 0},
      {{"sho"}, 0},  // closed before the request was whole
      {{}, 0},
  };
  for (const auto& c : cases) {
    const int before = shows.load();
    const int fd = connect_client(dir);
    ASSERT_GE(fd, 0);
    for (const auto& piece : c.pieces) ASSERT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(closed_by_listener(fd));
    ::close(fd);
    ASSERT_NO_FATAL_FAILURE(wait_until_requests_before_are_handled(dir));
    EXPECT_EQ(shows.load() - before, c.shows) << ::testing::PrintToString(c.pieces);
  }
}

TEST(ShowListener, DropsClientsThatSendNothingOrAreTooMany) {
  zv::testing::TempHome home;
  const fs::path dir = *app_data_dir();
  fs::create_directories(dir);
  std::atomic<int> shows{0};
  {
    // A short limit: a client that stays silent is closed once it has passed.
    ASSERT_TRUE(start_show_listener(dir, [&] { ++shows; }, ShowListenerOptions{.client_limit = 50ms}));
    const int fd = connect_client(dir);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closed_by_listener(fd));
    ::close(fd);
  }
  // A listener that holds at most two waiting clients drops the oldest for a third; the show
  // after them still comes.
  const fs::path other = home.path() / "other";
  fs::create_directories(other);
  ASSERT_TRUE(start_show_listener(other, [&] { ++shows; },
                                  ShowListenerOptions{.client_limit = std::chrono::minutes(10), .max_clients = 2}));
  const int first = connect_client(other);
  const int second = connect_client(other);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_TRUE(post_show_request(other));
  EXPECT_TRUE(closed_by_listener(first));
  ASSERT_NO_FATAL_FAILURE(wait_until_requests_before_are_handled(other));
  EXPECT_EQ(shows.load(), 1);
  ::close(first);
  ::close(second);
}

TEST(SingleInstance, NobodyListening) {
  zv::testing::TempHome home;
  EXPECT_FALSE(post_show_request(home.path()));
}

}  // namespace
}  // namespace zv
