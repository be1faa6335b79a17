/*
 * Runs real shell scripts through run_tool_process and checks both the outcome and what is left
 * behind. The tests build a RunnerRig, which holds the lock, the running-tool slot and the cancel
 * flag, and pass its env together with a line handler. The handler receives stdout lines, stderr
 * lines and ticks; a code returned from it stops the run and comes back as the outcome's stop.
 * Cancelling goes through the flag instead and is reported as canceled.
 */
#include "linkdl/runner.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace zv::linkdl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

platform::ChildSpec shell(const std::string& script) {
  platform::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  return spec;
}

// The lambda in env reads cancel through this, so a rig must stay where it was built. env comes
// last because its initialiser uses the members above it.
struct RunnerRig {
  ToolLocks locks;
  RunningToolSlot slot;
  std::atomic<bool> cancel{false};
  ToolRunEnv env{locks, slot, [this](const std::string&) { return cancel.load(); }};

  bool lock_is_free() {
    PoisonGuard hold(locks.in_use, std::try_to_lock);
    return hold.owns_lock();
  }
};

struct Seen {
  std::vector<std::string> out;
  std::vector<std::string> err;
  int ticks = 0;
};

// Copies each text into strings owned by seen, so the record can be read after the run. seen is
// held by reference and must outlive the handler; the nullopt answer lets the tool run on.
ToolLineHandler recorder(Seen& seen) {
  return [&seen](const ToolLine& line) -> std::optional<std::string_view> {
    if (line.kind == ToolLineKind::stdout_line) seen.out.emplace_back(line.text);
    if (line.kind == ToolLineKind::stderr_line) seen.err.emplace_back(line.text);
    if (line.kind == ToolLineKind::tick) ++seen.ticks;
    return std::nullopt;
  };
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(RunToolProcess, LinesTailAndExitOfAToolThatEndsByItself) {
  RunnerRig rig;
  Seen seen;
  bool lock_held_during_run = false;
  auto handler = [&](const ToolLine& line) -> std::optional<std::string_view> {
    if (line.kind == ToolLineKind::stdout_line && line.text == "first") lock_held_during_run = !rig.lock_is_free();
    return recorder(seen)(line);
  };
  // The script exercises the line rules: CR LF is stripped whole, the lone octal byte 377 becomes
  // U+FFFD, and text without a final newline is still delivered as a line.
  auto outcome = run_tool_process(
      rig.env, "job1", false,
      shell("echo first; printf 'crlf\\r\\n'; printf 'bad \\377 byte\\n'; printf '  \\n\\n' >&2;"
            " i=1; while [ $i -le 100 ]; do echo \"err $i\" >&2; i=$((i+1)); done; printf 'no newline'; exit 3"),
      handler);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(lock_held_during_run);
  EXPECT_TRUE(rig.lock_is_free());
  EXPECT_EQ(seen.out, (std::vector<std::string>{"first", "crlf", "bad \xEF\xBF\xBD byte", "no newline"}));
  // Two blank lines plus 100 numbered ones give 102. The tail keeps the last 80 that are not
  // blank, so it starts at 100 - 80 + 1 = 21.
  EXPECT_EQ(seen.err.size(), 102u) << "blank lines reach the handler but not the tail";
  ASSERT_EQ(outcome->stderr_tail.size(), 80u);
  EXPECT_EQ(outcome->stderr_tail.front(), "err 21");
  EXPECT_EQ(outcome->stderr_tail.back(), "err 100");
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->code, 3);
  EXPECT_FALSE(outcome->stop);
  EXPECT_FALSE(outcome->canceled);
  EXPECT_FALSE(rig.slot.get()) << "the slot is emptied at the end";

  auto blanks = run_tool_process(rig.env, std::nullopt, false, shell("printf ' \\n\\t\\n\\n' >&2"), {});
  ASSERT_TRUE(blanks);
  EXPECT_TRUE(blanks->stderr_tail.empty());
}

TEST(RunToolProcess, MissingProgramLeavesLockAndSlotAsTheyWere) {
  RunnerRig rig;
  rig.slot.fill(RunningTool{"other", 4242, true});
  platform::ChildSpec spec;
  spec.program = "/nonexistent/yt-dlp_macos";
  spec.failure_logging = platform::FailureLogging::quiet;
  auto outcome = run_tool_process(rig.env, "job1", false, spec, {});
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().find("No such file"), std::string::npos) << outcome.error();
  EXPECT_TRUE(rig.lock_is_free());
  EXPECT_EQ(rig.slot.get(), (RunningTool{"other", 4242, true}));
}

TEST(RunToolProcess, CancelMarkStopsWithinATickAndTheLastLinesStillArrive) {
  RunnerRig rig;
  Seen seen;
  Clock::time_point marked;
  auto handler = [&](const ToolLine& line) -> std::optional<std::string_view> {
    if (line.kind == ToolLineKind::stdout_line && line.text == "started") {
      EXPECT_EQ(rig.slot.get()->key, "job7");
      marked = Clock::now();
      rig.cancel = true;  // seen on the next event, at the latest the next tick
    }
    return recorder(seen)(line);
  };
  const auto start = Clock::now();
  // The sleep is in the background and the shell sits in wait. Killing the sleep makes wait
  // return, so the shell prints once more and exits; output after the cancel must still reach the
  // handler.
  auto outcome = run_tool_process(rig.env, "job7", false, shell("sleep 30 & echo started; wait; echo last words"), handler);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_LT(seconds_since(marked), 1.0) << "stopped within about one tick";
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_TRUE(outcome->canceled);
  EXPECT_FALSE(outcome->stop);
  EXPECT_EQ(seen.out.back(), "last words") << "the tool's own child was killed, the tool ended by itself";
  EXPECT_FALSE(rig.slot.get());
}

// The shell ignores TERM and starts a new sleep whenever wait returns, so killing its children
// does not end it. Only SIGKILL on the shell does, and the lower bound checks that the runner
// waits before sending it.
TEST(RunToolProcess, ToolThatOutlivesItsChildrenIsKilledAfterThreeSeconds) {
  RunnerRig rig;
  Clock::time_point stopped;
  auto handler = [&](const ToolLine& line) -> std::optional<std::string_view> {
    if (line.kind == ToolLineKind::stdout_line) {
      stopped = Clock::now();
      return "slow";
    }
    return std::nullopt;
  };
  // The child exists before the line that stops the run, so the tree it stops always holds it.
  auto outcome = run_tool_process(rig.env, std::nullopt, false,
                                  shell("trap '' TERM; sleep 100 & echo go; while :; do wait; sleep 100 & done"), handler);
  ASSERT_TRUE(outcome) << outcome.error();
  const double waited = seconds_since(stopped);
  EXPECT_GT(waited, 2.9);
  // Killed, not left to run: the tool itself never ends. The margin covers a loaded machine.
  EXPECT_LT(waited, 15.0);
  EXPECT_EQ(outcome->stop, "slow");
  EXPECT_FALSE(outcome->exited) << "SIGKILL";
}

TEST(RunToolProcess, DescendantsHoldingThePipesDoNotKeepTheRunnerWaiting) {
  RunnerRig rig;
  // The tool ends at once, leaving a grandchild with its pipes.
  auto start = Clock::now();
  // The sleeping grandchild keeps the write ends open for 30 seconds, so reading on to end of file
  // would take that long. The 4 second limit proves the runner gives up on the pipes earlier.
  auto left_behind = run_tool_process(rig.env, std::nullopt, false, shell("echo hi; (sleep 30 &); exit 0"), {});
  ASSERT_TRUE(left_behind) << left_behind.error();
  EXPECT_LT(seconds_since(start), 4.0);
  EXPECT_TRUE(left_behind->exited);
  EXPECT_EQ(left_behind->code, 0);

  // Stopped, with a deep descendant that the child kill does not reach.
  start = Clock::now();
  // The parenthesised subshell ends at once and detaches the nested shells from the tool, while
  // the second sleep stays its direct child. Killing that child frees the shell from wait, yet the
  // detached ones still hold the pipes.
  auto stopped = run_tool_process(
      rig.env, std::nullopt, false, shell("(sh -c 'sh -c \"sleep 30\"' &); echo go; sleep 30 & wait"),
      [](const ToolLine& line) -> std::optional<std::string_view> {
        if (line.kind == ToolLineKind::stdout_line) return "stop";
        return std::nullopt;
      });
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_LT(seconds_since(start), 7.0);
  EXPECT_EQ(stopped->stop, "stop");
}

TEST(RunToolProcess, HandlerCodeOnATickIsKeptWhenTheToolExitsZero) {
  RunnerRig rig;
  // Stopping on the first tick kills the sleep, wait returns and the shell exits with 0. That exit
  // code must not hide the reason the run was stopped.
  auto outcome = run_tool_process(rig.env, std::nullopt, false, shell("sleep 5 & wait; exit 0"),
                                  [](const ToolLine& line) -> std::optional<std::string_view> {
                                    if (line.kind == ToolLineKind::tick) return "network";
                                    return std::nullopt;
                                  });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->stop, "network");
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->code, 0);
}

// A run that ends may empty the slot only while the entry is still its own; otherwise the end of
// "a" would wipe the entry of "b".
TEST(RunToolProcess, LaterKeyedRunKeepsItsSlotWhenTheEarlierEnds) {
  RunnerRig rig;
  std::promise<void> first_running;
  std::promise<void> second_registered;
  auto second_registered_f = second_registered.get_future().share();
  std::thread first([&] {
    bool signalled = false;
    (void)run_tool_process(rig.env, "a", false, shell("echo up; sleep 0.7"),
                           [&](const ToolLine& line) -> std::optional<std::string_view> {
                             // A promise can be set only once, and a second set_value throws, so
                             // the flag lets just the first stdout line signal.
                             if (!signalled && line.kind == ToolLineKind::stdout_line) {
                               signalled = true;
                               first_running.set_value();
                             }
                             return std::nullopt;
                           });
  });
  first_running.get_future().wait();
  std::optional<RunningTool> after_first;
  std::thread second([&] {
    (void)run_tool_process(rig.env, "b", false, shell("echo up; sleep 2"),
                           [&](const ToolLine& line) -> std::optional<std::string_view> {
                             if (line.kind == ToolLineKind::stdout_line) second_registered.set_value();
                             return std::nullopt;
                           });
  });
  // Order matters: "b" has printed, "a" is joined, and the slot is read before "b" is joined. The
  // 2 second sleep keeps "b" alive for that reading.
  second_registered_f.wait();
  first.join();
  after_first = rig.slot.get();
  second.join();
  ASSERT_TRUE(after_first);
  EXPECT_EQ(after_first->key, "b");
  EXPECT_FALSE(rig.slot.get());
}

// With the third argument true the lock can be taken during the run; the first test passes false
// and finds it held.
TEST(RunToolProcess, EngineRunsLeaveTheToolsLockFree) {
  RunnerRig rig;
  bool free_during_run = false;
  auto outcome = run_tool_process(rig.env, "job", true, shell("echo x"),
                                  [&](const ToolLine& line) -> std::optional<std::string_view> {
                                    if (line.kind == ToolLineKind::stdout_line) free_during_run = rig.lock_is_free();
                                    return std::nullopt;
                                  });
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(free_during_run);
}

int zombie_children() {
  int zombies = 0;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself contain spaces or a ')', so parsing
    // starts after the last one. From "812 (a) b) Z 77" the rest is " Z 77": state Z, parent 77.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') ++zombies;
  }
  ::closedir(proc);
  return zombies;
}

TEST(RunToolProcess, NoZombieAfterManyRuns) {
  RunnerRig rig;
  for (int i = 0; i < 500; ++i) {
    platform::ChildSpec spec;
    spec.program = "/bin/true";
    auto outcome = run_tool_process(rig.env, "k", false, spec, {});
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->exited);
  }
  EXPECT_EQ(zombie_children(), 0);
}

}  // namespace
}  // namespace zv::linkdl
