/*
 * Runs real programs through run_child and spawn_child and checks what reaches the child, what
 * comes back and what is left running. Most tests go through collect, which runs a child to its
 * end and gathers its lines; the handle tests drive a spawned child step by step, and the last
 * group kills processes by pid. Scripts print the pids of their background jobs with "echo $!", so
 * a test can follow grandchildren in /proc after the child is gone. The zombie checks look at all
 * children of the test process, so a child that one test leaves unreaped can fail a later one.
 */
#include "tests/support/scratch_dir.h"
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "records/json.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zv::testing::ScratchDir;

std::string read_file(const fs::path& path) { return zv::testing::read_text(path); }

// Writes a script and makes it executable for its owner.
void write_script(const fs::path& path, const std::string& text) {
  // The unnamed stream closes at the end of this statement. Linux refuses to execute a file that
  // is still open for writing.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// The script travels as one argument after -c. Words a test appends to args become $0, $1 and so
// on inside the script.
ChildSpec shell(const std::string& script) {
  ChildSpec spec;
  spec.program = "sh";
  spec.args = {"-c", script};
  return spec;
}

// What one finished run left behind; the lines are copies, so they outlive the callbacks that
// delivered them.
struct Collected {
  ChildExit exit;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// For children that are expected to start. A start failure is recorded as a test failure, yet the
// function still returns, with a default exit and no lines, so the caller's own checks run too.
Collected collect(const ChildSpec& spec) {
  Collected got;
  Result<ChildExit> exit = run_child(
      spec, [&](std::string_view line) { got.out.emplace_back(line); },
      [&](std::string_view line) { got.err.emplace_back(line); });
  EXPECT_TRUE(exit.ok()) << (exit.ok() ? "" : exit.error());
  if (exit.ok()) got.exit = *exit;
  return got;
}

// The one-character state of a process from /proc, or none when it is gone.
std::optional<char> process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The line reads "42 (name) S 1 ...", and the name may itself contain spaces or parentheses, so
  // the last ")" is the one that ends it. The state letter follows after one space, at close + 2.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

// Gone, or a zombie waiting for its (new) parent: either way it runs no more. A killed orphan may
// need a moment before it leaves the run queue, so this waits a few seconds at most.
bool ends_soon(pid_t pid) {
  // 500 rounds of 10 ms, so about five seconds before it gives up and returns false.
  for (int i = 0; i < 500; ++i) {
    const std::optional<char> state = process_state(pid);
    if (!state || *state == 'Z' || *state == 'X') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Children of this test process that are zombies.
std::vector<pid_t> own_zombies() {
  std::vector<pid_t> zombies;
  // A killed child stays in this list as a zombie until somebody waits for it, which is how a
  // forgotten wait shows up.
  for (pid_t child : child_pids(::getpid())) {
    if (process_state(child) == 'Z') zombies.push_back(child);
  }
  return zombies;
}

std::vector<pid_t> parse_pids(const std::vector<std::string>& lines) {
  std::vector<pid_t> pids;
  // Text that does not start with a number makes stol throw, which fails the test instead of
  // yielding a wrong pid.
  for (const std::string& line : lines) pids.push_back(static_cast<pid_t>(std::stol(line)));
  return pids;
}

// Sets an environment variable of this process for one test and restores it afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable for the test's duration.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change below, since the pointer from getenv need not stay valid after it.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Tells "was not set" from "was set to an empty string": only the former is unset again.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Each argument would come out changed if a shell, or splitting at blanks, came between us and the
// child. Python prints what it received as JSON, so even the argument with a line break returns on
// one output line.
TEST(ChildProcess, ArgumentsReachTheChildExactly) {
  ScratchDir dir;
  const std::vector<std::string> args = {
      "two words", "\"double\" and 'single' quotes", "$(touch injected)", "`touch injected`",
      "-n",        "--help",                         "",                  "a;b|c&&d > out",
      "*",         "back\\slash",                    "line\nbreak",       "привет",
  };
  ChildSpec spec;
  spec.program = "python3";
  spec.args = {"-c", "import sys, json; print(json.dumps(sys.argv[1:]))"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  // The child runs in an empty folder, so a shell acting on "touch injected" or "> out" would
  // leave a file there for the last check to find.
  spec.cwd = dir.path();

  const Collected got = collect(spec);
  ASSERT_EQ(got.out.size(), 1u);
  Result<json::Value> echoed = json::parse_json(got.out[0]);
  ASSERT_TRUE(echoed.ok()) << got.out[0];
  EXPECT_EQ(echoed->get<std::vector<std::string>>(), args);
  EXPECT_TRUE(got.exit.success());
  EXPECT_TRUE(fs::is_empty(dir.path())) << "a shell ran the arguments";
}

TEST(ChildProcess, ArgvZeroIsTheProgramAsGiven) {
  const Collected got = collect(shell("echo \"$0\""));
  // sh -c takes $0 from the word after the script; with none it is sh's own argv[0].
  EXPECT_EQ(got.out, std::vector<std::string>{"sh"});
}

// The child's environment is ours with the overrides laid on top: a value sets or replaces,
// nullopt removes, and the rest passes through. Values arrive literally, so "$HOME" is not
// expanded and a later "=" stays part of the value.
TEST(ChildProcess, EnvironmentOverridesApplyOnTopOfOurs) {
  ScopedEnv kept("ZV_TEST_KEPT", "kept value");
  ScopedEnv removed("ZV_TEST_REMOVED", "should vanish");
  ScopedEnv replaced("ZV_TEST_REPLACED", "old");
  ChildSpec spec;
  spec.program = "env";
  spec.env = {{"ZV_TEST_REMOVED", std::nullopt},
              {"ZV_TEST_REPLACED", "new = value"},
              {"ZV_TEST_ADDED", "with spaces and $HOME"}};
  const Collected got = collect(spec);
  auto has = [&](const std::string& entry) {
    return std::find(got.out.begin(), got.out.end(), entry) != got.out.end();
  };
  EXPECT_TRUE(has("ZV_TEST_KEPT=kept value"));
  EXPECT_TRUE(has("ZV_TEST_REPLACED=new = value"));
  EXPECT_FALSE(has("ZV_TEST_REPLACED=old"));
  EXPECT_TRUE(has("ZV_TEST_ADDED=with spaces and $HOME"));
  // The prefix includes "=", so the variable must be absent altogether; being present with an
  // empty value would fail too.
  for (const std::string& line : got.out) EXPECT_FALSE(line.starts_with("ZV_TEST_REMOVED=")) << line;
}

TEST(ChildProcess, EmptyEnvironmentHoldsOnlyTheOverrides) {
  ScopedEnv ours("ZV_TEST_KEPT", "not for the child");
  ChildSpec spec;
  spec.program = "env";  // found through our PATH, as the child gets none
  spec.base_environment = BaseEnvironment::empty;
  // Removing a name that the empty base does not hold is allowed and leaves no trace.
  spec.env = {{"ONLY", "1"}, {"GONE", std::nullopt}};
  const Collected got = collect(spec);
  EXPECT_EQ(got.out, std::vector<std::string>{"ONLY=1"});
}

TEST(ChildProcess, BareNameIsSearchedInTheChildsPath) {
  ScratchDir dir;
  write_script(dir.path() / "zv-fake-tool", "#!/bin/sh\necho fake \"$@\"\n");
  ChildSpec spec;
  spec.program = "zv-fake-tool";
  spec.args = {"x"};
  // The lookup must use the PATH the child will have; ours does not know this folder, as the
  // second half shows.
  spec.env = {{"PATH", dir.path().string() + ":/usr/bin:/bin"}};
  EXPECT_EQ(collect(spec).out, std::vector<std::string>{"fake x"});

  spec.env.clear();  // our PATH does not hold the folder
  EXPECT_FALSE(run_child(spec, {}, {}).ok());
}

TEST(ChildProcess, RunsInTheGivenWorkingFolder) {
  ScratchDir dir;
  ChildSpec spec;
  spec.program = "pwd";
  // With -P the printed path has its symbolic links resolved, so it equals dir.path() only when
  // that path contains none.
  spec.args = {"-P"};
  spec.cwd = dir.path();
  EXPECT_EQ(collect(spec).out, std::vector<std::string>{dir.path().string()});

  // A relative program path means our folder, not the child's.
  write_script(dir.path() / "zv-relative-tool", "#!/bin/sh\necho relative\n");
  spec.program = fs::relative(dir.path() / "zv-relative-tool", fs::current_path());
  ASSERT_TRUE(spec.program.is_relative());
  spec.args.clear();
  spec.cwd = fs::path("/");
  EXPECT_EQ(collect(spec).out, std::vector<std::string>{"relative"});
}

// A newline ends a line and is not part of it. Text after the last newline counts as a line, but a
// final newline adds no empty one: "a\nb" and "a\nb\n" give the same two. Carriage returns, blanks
// and tabs stay.
TEST(ChildProcess, SplitsOutputIntoLinesAsWritten) {
  struct Case {
    std::string written;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"", {}},
      {"\n\n", {"", ""}},
      {"x\r\ny\r\n", {"x\r", "y\r"}},
      {"  spaced  \n\ttab", {"  spaced  ", "\ttab"}},
      {"last\r", {"last\r"}},
  };
  for (const Case& c : cases) {
    // printf '%s' adds no newline of its own, so the child writes exactly the text of the case.
    ChildSpec spec = shell("printf '%s' \"$1\"");
    // Fills $0, so that the text pushed next becomes $1.
    spec.args.push_back("sh");
    spec.args.push_back(c.written);
    EXPECT_EQ(collect(spec).out, c.lines) << "written: " << c.written;
  }
}

// One line of 1 MiB does not fit into a pipe of the usual size, so it arrives in many reads and
// must be put together again.
TEST(ChildProcess, DeliversLongLinesWhole) {
  const Collected got = collect(shell("head -c 1048576 /dev/zero | tr '\\0' x; echo; printf 'tail'"));
  ASSERT_EQ(got.out.size(), 2u);
  EXPECT_EQ(got.out[0], std::string(1048576, 'x'));
  EXPECT_EQ(got.out[1], "tail");
}

// The same script under three modes; only the place where stderr goes differs.
TEST(ChildProcess, KeepsStderrApartOrMergesOrDropsIt) {
  const std::string script = "echo out1; echo err1 >&2; sleep 0.05; echo out2; echo err2 >&2";
  ChildSpec spec = shell(script);
  Collected got = collect(spec);
  EXPECT_EQ(got.out, (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(got.err, (std::vector<std::string>{"err1", "err2"}));

  spec.stderr_mode = StderrMode::merge_into_stdout;
  // Both streams now share one pipe, so the lines come in the order written. With separate pipes
  // only the order within each stream is checked.
  got = collect(spec);
  EXPECT_EQ(got.out, (std::vector<std::string>{"out1", "err1", "out2", "err2"}));
  EXPECT_TRUE(got.err.empty());

  spec.stderr_mode = StderrMode::discard;
  got = collect(spec);
  EXPECT_EQ(got.out, (std::vector<std::string>{"out1", "out2"}));
  EXPECT_TRUE(got.err.empty());
}

TEST(ChildProcess, AppendsStderrToAFileOrDropsItWhenTheFileCannotBeOpened) {
  ScratchDir dir;
  const fs::path log = dir.path() / "engine.log";
  ChildSpec spec = shell("echo out; echo err >&2");
  spec.stderr_mode = StderrMode::append_to_file;
  spec.stderr_file = log;
  // The second run finds the file already there, which shows that it is added to.
  for (int run = 0; run < 2; ++run) {
    const Collected got = collect(spec);
    EXPECT_EQ(got.out, std::vector<std::string>{"out"});
    EXPECT_TRUE(got.err.empty());
  }
  EXPECT_EQ(read_file(log), "err\nerr\n");  // appended, not replaced
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // The log is created readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The missing folder is not created. The child still runs and succeeds; just its stderr is lost.
  spec.stderr_file = dir.path() / "no such folder" / "engine.log";
  const Collected dropped = collect(spec);
  EXPECT_EQ(dropped.out, std::vector<std::string>{"out"});
  EXPECT_TRUE(dropped.exit.success());
  EXPECT_FALSE(fs::exists(spec.stderr_file));
}

// A child ends with either an exit code or a signal, and the other field stays empty.
TEST(ChildProcess, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    ChildExit exit;
  };
  const std::vector<Case> cases = {
      {"exit 0", {0, std::nullopt, false}},
      {"exit 3", {3, std::nullopt, false}},
      {"exit 255", {255, std::nullopt, false}},
      {"kill -TERM $$", {std::nullopt, SIGTERM, false}},
      {"kill -KILL $$", {std::nullopt, SIGKILL, false}},
  };
  for (const Case& c : cases) {
    const ChildExit exit = collect(shell(c.script)).exit;
    EXPECT_EQ(exit, c.exit) << c.script;
    // An empty exit_code compares unequal to 0, so for the two signal cases the expected answer is
    // false.
    EXPECT_EQ(exit.success(), c.exit.exit_code == 0) << c.script;
  }
}

TEST(ChildProcess, ChildGetsDefaultSignalsAndNullStdin) {
  // Our test may block or ignore signals; the child must start with neither, and read nothing.
  sigset_t block;
  // The signal mask is inherited through fork and exec. If it were not reset, the shell's own TERM
  // would stay pending and "survived" would be printed.
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &block, &old);
  // read returns 1 at end of file, so "read=1" shows that stdin was empty and did not wait for
  // input.
  const Collected got = collect(shell("read line; echo \"read=$?\"; kill -TERM $$; echo survived"));
  // Restored before the checks, so that the later tests do not run with TERM blocked.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(got.out, std::vector<std::string>{"read=1"});
  EXPECT_EQ(got.exit.signal_number, SIGTERM);
}

TEST(ChildProcess, DoesNotLeakOurDescriptors) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Numbers 0 to 2 are the standard streams, which the child has open anyway, so only a higher one
  // can show a leak.
  ASSERT_GE(leaky, 3);
  const std::string fd = std::to_string(leaky);
  // The shell looks at its own descriptor table: $$ is its pid, and the number is the one opened
  // here.
  const Collected got = collect(shell("if [ -e /proc/$$/fd/" + fd + " ]; then echo leaked; else echo closed; fi"));
  ::close(leaky);
  EXPECT_EQ(got.out, std::vector<std::string>{"closed"});
}

// Both sleeps are grandchildren of this process, and killing the shell alone would leave them
// running. Their pids are printed before the wait, so the lines are already there when the
// deadline strikes.
TEST(ChildProcess, DeadlineKillsTheWholeTreeAndLeavesNoZombie) {
  ChildSpec spec = shell("sleep 30 & echo $!; sleep 30 & echo $!; wait");
  spec.deadline = 300ms;
  spec.failure_logging = FailureLogging::quiet;
  const auto started = std::chrono::steady_clock::now();
  const Collected got = collect(spec);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // sanity: not the 30 s of the sleeps

  EXPECT_TRUE(got.exit.timed_out);
  EXPECT_EQ(got.exit.signal_number, SIGKILL);
  EXPECT_FALSE(got.exit.success());
  ASSERT_EQ(got.out.size(), 2u);
  for (pid_t grandchild : parse_pids(got.out)) EXPECT_TRUE(ends_soon(grandchild)) << grandchild;
  EXPECT_TRUE(own_zombies().empty());
}

TEST(ChildProcess, DeadlineCountsWhenTheChildClosedItsPipes) {
  // Nothing to read any more, yet the process runs on: the wait enforces the deadline.
  ChildSpec spec = shell("exec >/dev/null 2>&1; sleep 30");
  // The pipes are closed long before this, so the reading ends early and cannot be what notices
  // the time.
  spec.deadline = 200ms;
  spec.failure_logging = FailureLogging::quiet;
  const ChildExit exit = collect(spec).exit;
  EXPECT_TRUE(exit.timed_out);
  EXPECT_EQ(exit.signal_number, SIGKILL);
}

TEST(ChildProcess, DeadlineReachesWhatOutlivesTheChild) {
  // The shell exits at once, but its background job holds the output pipe open.
  ChildSpec spec = shell("sleep 30 & echo $!");
  spec.deadline = 300ms;
  spec.failure_logging = FailureLogging::quiet;
  const Collected got = collect(spec);
  // A time-out and an exit code can occur together: the shell had already ended with 0, and the
  // deadline then struck the sleep it left behind.
  EXPECT_TRUE(got.exit.timed_out);
  EXPECT_EQ(got.exit.exit_code, 0);
  ASSERT_EQ(got.out.size(), 1u);
  EXPECT_TRUE(ends_soon(parse_pids(got.out)[0]));
}

// A deadline that is set but not reached must leave no mark on the result.
TEST(ChildProcess, FinishedBeforeTheDeadlineIsNotATimeOut) {
  ChildSpec spec = shell("echo done");
  spec.deadline = 5000ms;
  const Collected got = collect(spec);
  EXPECT_FALSE(got.exit.timed_out);
  EXPECT_TRUE(got.exit.success());
  EXPECT_EQ(got.out, std::vector<std::string>{"done"});
}

// Points the log, which the whole test program shares, at a file in this test's folder so that its
// text can be checked.
class ChildProcessLog : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::testing::reset_log_path();
    set_log_path(dir_.path() / "app.log");
  }
  // Runs before dir_ is destroyed, so the log no longer points into the folder when that is
  // removed.
  void TearDown() override { zv::testing::reset_log_path(); }
  std::string log_text() const { return read_file(dir_.path() / "app.log"); }

  ScratchDir dir_;
};

TEST_F(ChildProcessLog, StartFailuresGiveTheOsErrorAndALogLine) {
  write_script(dir_.path() / "not-executable", "#!/bin/sh\n");
  // The script is there but lacks any execute permission, which gives a different error from a
  // missing file.
  fs::permissions(dir_.path() / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string program;
    std::optional<fs::path> cwd;
    std::string error;
  };
  // An empty program name and a missing working folder are start failures too. The missing folder
  // gives the same text as a missing program, and the log line names the program, not the folder.
  const std::vector<Case> cases = {
      {"zv-no-such-program", std::nullopt, "No such file or directory"},
      {"/nonexistent/zv-tool", std::nullopt, "No such file or directory"},
      {(dir_.path() / "not-executable").string(), std::nullopt, "Permission denied"},
      {"sh", dir_.path() / "missing-folder", "No such file or directory"},
      {"", std::nullopt, "No such file or directory"},
  };
  for (const Case& c : cases) {
    ChildSpec spec;
    spec.program = c.program;
    spec.cwd = c.cwd;
    spec.log_area = "test: ";
    bool called = false;
    Result<ChildExit> exit = run_child(spec, [&](std::string_view) { called = true; }, {});
    ASSERT_FALSE(exit.ok()) << c.program;
    EXPECT_EQ(exit.error(), c.error) << c.program;
    EXPECT_FALSE(called);
    // Searches the whole log, since the lines of earlier cases are still in the file.
    EXPECT_NE(log_text().find("test: не удалось запустить " + c.program + ": " + c.error + "\n"), std::string::npos)
        << c.program << "\n" << log_text();
  }
}

// The strings handed to exec end at the first NUL, so "a\0b" would reach the child as "a". Such a
// spec is refused before anything runs.
TEST_F(ChildProcessLog, RefusesNulBytesInsteadOfCuttingArguments) {
  const std::vector<ChildSpec> specs = [] {
    std::vector<ChildSpec> all(3, shell("echo ran"));
    // The explicit length of 3 keeps the NUL and the b; without it the string would end after the
    // a.
    all[0].args.push_back(std::string("a\0b", 3));
    all[1].env = {{"NAME", std::string("x\0y", 3)}};
    // Joined as "BAD=NAME=1", this would be read back as a variable BAD with the value "NAME=1".
    all[2].env = {{"BAD=NAME", "1"}};
    return all;
  }();
  for (const ChildSpec& spec : specs) {
    bool ran = false;
    Result<ChildExit> exit = run_child(spec, [&](std::string_view) { ran = true; }, {});
    EXPECT_FALSE(exit.ok());
    EXPECT_FALSE(ran);
  }
}

// The limit appears in the log in milliseconds, exactly as set in the spec.
TEST_F(ChildProcessLog, TimeOutIsLogged) {
  ChildSpec spec = shell("sleep 30");
  spec.deadline = 200ms;
  spec.log_area = "test: ";
  EXPECT_TRUE(collect(spec).exit.timed_out);
  EXPECT_NE(log_text().find("test: sh: превышено время ожидания (200 мс), процесс остановлен\n"), std::string::npos)
      << log_text();
}

// cat gives back what it is sent, so each step of the conversation can be checked: no output yet,
// a full line, a part of a line, and the end.
TEST(ChildProcessHandle, TalksThroughStdinAndReadsWithTimeouts) {
  ChildSpec spec;
  spec.program = "cat";
  spec.stdin_mode = StdinMode::pipe;
  Result<ChildProcess> child = spawn_child(spec);
  ASSERT_TRUE(child.ok()) << child.error();

  EXPECT_EQ(child->read_line(50ms).kind, ChildRead::Kind::timed_out);
  ASSERT_TRUE(child->write_stdin("hello\nwor").ok());
  ChildRead first = child->read_line(5000ms);
  EXPECT_EQ(first.kind, ChildRead::Kind::line);
  EXPECT_EQ(first.stream, ChildStream::stdout_stream);
  EXPECT_EQ(first.text, "hello");
  EXPECT_EQ(child->read_line(50ms).kind, ChildRead::Kind::timed_out);  // "wor" has no end yet
  EXPECT_FALSE(child->has_exited());

  // End of input makes cat finish, and the closing of its output turns the held-back "wor" into a
  // last line.
  child->close_stdin();
  EXPECT_EQ(child->read_line(5000ms).text, "wor");
  EXPECT_EQ(child->read_line(5000ms).kind, ChildRead::Kind::ended);
  // The end is lasting: a further read, even without a timeout, returns at once instead of
  // waiting.
  EXPECT_EQ(child->read_line().kind, ChildRead::Kind::ended);
  EXPECT_EQ(child->wait(), (ChildExit{0, std::nullopt, false}));
  EXPECT_EQ(child->wait(), (ChildExit{0, std::nullopt, false}));  // the same answer again
  EXPECT_FALSE(child->write_stdin("late").ok());
}

// The shell closes its stdin, but the sleep keeps the process alive, so the error comes from the
// closed pipe and not from a dead child. Unhandled, the SIGPIPE of such a write would end the
// whole test program.
TEST(ChildProcessHandle, WritingToAChildThatStoppedReadingFailsWithoutSigpipe) {
  ChildSpec spec = shell("exec 0<&-; sleep 30");
  spec.stdin_mode = StdinMode::pipe;
  Result<ChildProcess> child = spawn_child(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  // More than a pipe holds, so the write outlasts the shell's closing of its end.
  Status written = child->write_stdin(std::string(1024 * 1024, 'x'));
  ASSERT_FALSE(written.ok());  // and this process is still alive to see it
  EXPECT_EQ(written.error(), "Broken pipe");
  // kill_tree also gives the exit, so no separate wait is needed here.
  EXPECT_EQ(child->kill_tree().signal_number, SIGKILL);
}

TEST(ChildProcessHandle, ClosingTheOutputDropsWhatIsLeftAndTheChildsNextWriteFails) {
  // The child writes a line, waits for the reader to close its end, then writes again.
  ChildSpec spec = shell("echo first; echo second; read _; echo third || exit 7");
  spec.stdin_mode = StdinMode::pipe;
  Result<ChildProcess> child = spawn_child(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(child->read_line(5000ms).text, "first");
  // "second" may already have been read into our buffer or still be in the pipe; either way the
  // next read must report the end.
  child->close_output();
  EXPECT_EQ(child->read_line(50ms).kind, ChildRead::Kind::ended);
  ASSERT_TRUE(child->write_stdin("go\n").ok());
  // The shell's echo fails on the closed pipe (SIGPIPE or EPIPE), so it never exits with 0.
  const ChildExit exit = child->wait();
  EXPECT_FALSE(exit.success());
}

// Running out of time is not an error for this call: it returns how many bytes went in, so a
// caller can go on from there. 4 MiB is far more than a pipe takes, so the count ends up between
// nothing and all.
TEST(ChildProcessHandle, PartialWriteStopsAtItsTimeout) {
  ChildSpec spec = shell("sleep 30");  // never reads
  spec.stdin_mode = StdinMode::pipe;
  Result<ChildProcess> child = spawn_child(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  const std::string big(4 * 1024 * 1024, 'x');
  Result<std::size_t> written = child->write_stdin_some(big, 100ms);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_GT(*written, 0u);  // the pipe takes some
  EXPECT_LT(*written, big.size());
  EXPECT_EQ(child->kill_tree().signal_number, SIGKILL);
}

TEST(ChildProcessHandle, DeadlineEndsReadsAndTheExitSaysTimedOut) {
  ChildSpec spec = shell("echo before; sleep 30");
  spec.deadline = 300ms;
  spec.failure_logging = FailureLogging::quiet;
  Result<ChildProcess> child = spawn_child(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(child->read_line().text, "before");
  // This read has no timeout of its own and the child stays silent, so just the 300 ms deadline
  // can end it.
  EXPECT_EQ(child->read_line().kind, ChildRead::Kind::ended);
  const ChildExit exit = child->wait();
  EXPECT_TRUE(exit.timed_out);
  EXPECT_EQ(exit.signal_number, SIGKILL);
}

// Leaving the inner block destroys the handle while the shell and its sleep are still running; the
// pids are copied out so they can be checked afterwards.
TEST(ChildProcessHandle, DestroyingARunningHandleKillsAndReapsItsTree) {
  pid_t child_pid = 0;
  pid_t grandchild = 0;
  {
    Result<ChildProcess> child = spawn_child(shell("sleep 30 & echo $!; wait"));
    ASSERT_TRUE(child.ok()) << child.error();
    child_pid = child->pid();
    grandchild = static_cast<pid_t>(std::stol(child->read_line(5000ms).text));
    // A script's background jobs stay in the shell's group, so one signal to that group reaches
    // them as well.
    EXPECT_EQ(::getpgid(grandchild), child_pid);  // the child leads a group of its own
  }
  EXPECT_FALSE(process_state(child_pid).has_value());  // reaped, not a zombie
  // The orphan is reaped by its new parent, not by us, so it may linger for a moment and needs the
  // waiting check.
  EXPECT_TRUE(ends_soon(grandchild));
  EXPECT_TRUE(own_zombies().empty());
}

// Three handle objects exist by the end, but only the last one holds the child. The moves must
// carry the output pipe along, and the emptied handles must not kill anything.
TEST(ChildProcessHandle, MovedHandleKeepsTheChild) {
  Result<ChildProcess> started = spawn_child(shell("echo moved"));
  ASSERT_TRUE(started.ok()) << started.error();
  ChildProcess moved = std::move(*started);
  ChildProcess target = std::move(moved);
  EXPECT_EQ(target.read_line(5000ms).text, "moved");
  EXPECT_TRUE(target.wait().success());
}

// Until wait is called, the ended shell stays a zombie and its pid remains taken. The group number
// therefore cannot pass to a stranger before kill_group uses it.
TEST(ChildProcessHandle, AwaitExitDoesNotReapSoTheGroupCanStillBeKilled) {
  Result<ChildProcess> child = spawn_child(shell("sleep 30 & echo $!"));
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t left_behind = static_cast<pid_t>(std::stol(child->read_line(5000ms).text));
  EXPECT_TRUE(child->await_exit(5000ms));
  EXPECT_TRUE(child->has_exited());
  // The sleep must still be running here, or the kill below would prove nothing.
  const std::optional<char> state = process_state(left_behind);
  EXPECT_TRUE(state.has_value() && *state != 'Z');
  child->kill_group();
  EXPECT_TRUE(ends_soon(left_behind));
  // The shell had ended by itself before the kill, so its own exit code is what is reported.
  EXPECT_EQ(child->wait().exit_code, 0);
}

TEST(KillProcessTree, KillsTheChildrenButLeavesTheParent) {
  Result<ChildProcess> child = spawn_child(shell("sleep 30 & echo $!; sleep 30 & echo $!; wait; echo after"));
  ASSERT_TRUE(child.ok()) << child.error();
  // Values in a braced list are evaluated from left to right, so the two reads happen in order.
  // The pids are then sorted, because child_pids is compared in ascending order.
  std::vector<pid_t> sleeps = parse_pids({child->read_line(5000ms).text, child->read_line(5000ms).text});
  std::sort(sleeps.begin(), sleeps.end());
  EXPECT_EQ(child_pids(child->pid()), sleeps);

  // For a process that has children, just those are killed; the given process itself goes on, as
  // the "after" line shows.
  kill_process_tree(child->pid());
  // The shell's wait returns once its children are gone, and it goes on by itself.
  EXPECT_EQ(child->read_line(5000ms).text, "after");
  EXPECT_EQ(child->wait(), (ChildExit{0, std::nullopt, false}));
  for (pid_t sleep_pid : sleeps) EXPECT_TRUE(ends_soon(sleep_pid));
}

// The other half of the rule: with no children to kill, the given process is the target.
TEST(KillProcessTree, KillsAChildlessProcessItself) {
  ChildSpec spec;
  spec.program = "sleep";
  spec.args = {"30"};
  Result<ChildProcess> child = spawn_child(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_TRUE(child_pids(child->pid()).empty());
  kill_process_tree(child->pid());
  EXPECT_EQ(child->wait().signal_number, SIGKILL);
}

// Unlike kill_process_tree, this call ends the given process even though it has children.
TEST(KillProcessTree, KillWithChildrenTakesParentAndChildren) {
  // The shell keeps running after its first child dies, so it is the kill that ends it.
  Result<ChildProcess> child = spawn_child(shell("sleep 30 & echo $!; while :; do sleep 1; done"));
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t sleep_pid = static_cast<pid_t>(std::stol(child->read_line(5000ms).text));
  kill_with_children(child->pid());
  EXPECT_EQ(child->wait().signal_number, SIGKILL);
  EXPECT_TRUE(ends_soon(sleep_pid));
}

// The child leads its own group, so its pid serves as the group number.
TEST(KillProcessTree, KillProcessGroupReachesEveryMember) {
  Result<ChildProcess> child = spawn_child(shell("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t sleep_pid = static_cast<pid_t>(std::stol(child->read_line(5000ms).text));
  // A single call must end both the shell and its sleep; the shell's signal comes from wait, the
  // sleep is looked up in /proc.
  kill_process_group(child->pid());
  EXPECT_EQ(child->wait().signal_number, SIGKILL);
  EXPECT_TRUE(ends_soon(sleep_pid));
}

}  // namespace
}  // namespace zv::platform
