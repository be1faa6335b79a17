#include "bridge/once_runner.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// ASSERT_TRUE returns only from this helper, so after a failed write the caller still goes on,
// with the failure recorded. The permissions call replaces the whole mode, leaving read, write and
// execute for the owner alone.
void write_executable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(files::write_file(path, text));
  fs::permissions(path, fs::perms::owner_all);
}

// A Resolve install in a scratch folder: bin/resolve (never run; the process list names it) and a
// fuscript stand-in that checks its arguments, notes them and its pid, and runs the script under
// LuaJIT with a `bmd` whose scriptapp("Resolve", "localhost") answers (unless FAKE_NO_RESOLVE).
class OnceRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"ZV_FUSCRIPT", "FAKE_NO_RESOLVE"}) env_.unset_env(v);
    env_.set_env("FAKE_ARGS_FILE", (root() / "args.txt").string());
    env_.set_env("FAKE_PID_FILE", (root() / "host.pid").string());
    fs::create_directories(root() / "bin");
    ASSERT_TRUE(files::write_file(exe(), "not run"));
    // The arguments are noted before they are checked, so a test can see them even when the script
    // exits with 2. The pid noted from $$ stays valid for LuaJIT, because exec replaces the shell
    // inside the same process; the timeout test relies on that.
    write_executable(root() / "bin/fuscript", R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_ARGS_FILE"
echo $$ > "$FAKE_PID_FILE"
[ "$#" = 3 ] && [ "$1" = "-l" ] && [ "$2" = "lua" ] || exit 2
if [ -n "$FAKE_NO_RESOLVE" ]; then exec luajit "$3"; fi
exec luajit -e 'bmd = { scriptapp = function(app, host) if app == "Resolve" and host == "localhost" then return {} end end }' "$3"
)");
    zv::testing::reset_log_path();
    set_log_path(root() / "app.log");
  }
  void TearDown() override { zv::testing::reset_log_path(); }

  const fs::path& root() const { return dir_.path(); }
  fs::path exe() const { return root() / "bin/resolve"; }
  fs::path once_folder() const { return root() / "data/davinci"; }

  OnceOptions options(bool resolve_runs = true) const {
    OnceOptions o;
    const fs::path path = exe();
    // The bash entry is there in both cases, so with resolve_runs false the list is readable and
    // not empty but has no Resolve in it. The path is captured by value and does not depend on the
    // fixture.
    o.processes = [path, resolve_runs] {
      std::vector<ProcessEntry> out{{10, "bash", "/bin/bash"}};
      if (resolve_runs) out.push_back({11, "resolve", path});
      return std::optional(out);
    };
    // SetUp does not create this folder. Tests take its absence as proof that the runner gave up
    // before writing anything.
    o.data_dir = [d = root() / "data"] { return std::optional(d); };
    return o;
  }
  // With an error code, a missing folder gives an end iterator instead of an exception. An empty
  // result thus means either no folder or no files in it, so a test that needs the folder checks
  // for it separately.
  std::vector<fs::path> once_files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(once_folder(), ec)) out.push_back(e.path());
    return out;
  }
  Result<Lines> run(const std::string& script) { return davinci_once(script, options()); }

  zv::testing::ScratchDir dir_;
  zv::testing::TempHome env_;
};

// Polls up to 200 times with 10 ms between tries, about 2 s in all, because a killed process does
// not vanish at once.
bool process_gone(pid_t pid) {
  // A killed grandchild may stay a zombie until init reaps it.
  for (int i = 0; i < 200; ++i) {
    // Signal 0 delivers nothing and only tests for existence. Only ESRCH means the process is
    // gone; a permission error would mean that it still exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const auto stat = files::read_file("/proc/" + std::to_string(pid) + "/stat");
    // In the stat line the state letter follows the process name in parentheses, so this pattern
    // matches a zombie.
    if (stat && stat->find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ResolveExePath, FirstNamedProcessWithARegularExecutable) {
  zv::testing::ScratchDir dir;
  ASSERT_TRUE(files::write_file(dir.path() / "resolve", ""));
  fs::create_directories(dir.path() / "folder");
  // Each of the first four entries fails one condition: letter case of the name, no executable
  // path, a path that does not exist, a path that is a folder. Only the fifth qualifies, so the
  // first four alone must give nullopt.
  const std::vector<ProcessEntry> snapshot = {
      {1, "Resolve", dir.path() / "resolve"},
      {2, "resolve", std::nullopt},
      {3, "resolve", dir.path() / "gone"},
      {4, "resolve", dir.path() / "folder"},
      {5, "resolve", dir.path() / "resolve"},
  };
  EXPECT_EQ(resolve_exe_path(snapshot), dir.path() / "resolve");
  EXPECT_EQ(resolve_exe_path({snapshot.begin(), snapshot.begin() + 4}), std::nullopt);
}

TEST(FuscriptPath, CandidatesInOrder) {
  zv::testing::TempHome env;
  env.unset_env("ZV_FUSCRIPT");
  zv::testing::ScratchDir dir;
  const fs::path exe = dir.path() / "bin/resolve";
  fs::create_directories(dir.path() / "bin");
  EXPECT_EQ(fuscript_path(exe), std::nullopt);
  write_executable(dir.path() / "libs/Fusion/fuscript", "");
  // Path equality compares the text of the elements, so the expected value has to keep the
  // unresolved ".." step.
  EXPECT_EQ(fuscript_path(exe), dir.path() / "bin/../libs/Fusion/fuscript");
  write_executable(dir.path() / "bin/fuscript", "");
  EXPECT_EQ(fuscript_path(exe), dir.path() / "bin/fuscript");
  EXPECT_EQ(fuscript_path("resolve"), std::nullopt) << "no parent folder";

  env.set_env("ZV_FUSCRIPT", (dir.path() / "libs/Fusion/fuscript").string());
  EXPECT_EQ(fuscript_path(exe), dir.path() / "libs/Fusion/fuscript");
  // An override naming a missing file gives nothing, although both fuscript files beside Resolve
  // exist by now: there is no fallback to them.
  env.set_env("ZV_FUSCRIPT", (dir.path() / "nothing").string());
  EXPECT_EQ(fuscript_path(exe), std::nullopt);
}

TEST_F(OnceRunner, ClosedWithoutResolveAndNothingWritten) {
  auto o = options(false);
  EXPECT_EQ(davinci_once("out('x')", o).error(), "closed");
  // A process list that cannot be read gives the same word as a list without Resolve.
  o.processes = [] { return std::optional<std::vector<ProcessEntry>>{}; };
  EXPECT_EQ(davinci_once("out('x')", o).error(), "closed");
  EXPECT_FALSE(fs::exists(root() / "data"));
  EXPECT_FALSE(fs::exists(root() / "args.txt"));
}

TEST_F(OnceRunner, NoScriptHost) {
  fs::remove(root() / "bin/fuscript");
  EXPECT_EQ(run("print(1)").error(), "nofuscript");
  // The host is looked up before the data folder is created, so this failure leaves no trace on
  // disk.
  EXPECT_FALSE(fs::exists(root() / "data"));
}

TEST_F(OnceRunner, HostThatCannotStartIsLoggedAndLeavesNoFile) {
  // The file exists but lacks execute permission. The caller gets the same word as for an absent
  // host, and the single log line records the failed start.
  fs::permissions(root() / "bin/fuscript", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run("print(1)").error(), "nofuscript");
  const std::string log = files::read_file(root() / "app.log").value_or("");
  EXPECT_NE(log.find("davinci_once: "), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(once_files().empty());
}

TEST_F(OnceRunner, DiskWhenTheDataFolderIsUnusable) {
  auto o = options();
  o.data_dir = [] { return std::optional<fs::path>{}; };
  EXPECT_EQ(davinci_once("print(1)", o).error(), "disk");
  ASSERT_TRUE(files::write_file(root() / "file", ""));
  // The data folder is a regular file here, so no subfolder can be created in it.
  o.data_dir = [d = root() / "file"] { return std::optional(d); };
  EXPECT_EQ(davinci_once("print(1)", o).error(), "disk");
  EXPECT_FALSE(fs::exists(root() / "args.txt")) << "the host is not started";
}

TEST_F(OnceRunner, StartsTheHostOnTheScriptFileAndRemovesIt) {
  const auto got = run("print(1)");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, Lines{"1"});
  const std::string args = files::read_file(root() / "args.txt").value_or("");
  const std::regex form("-l\nlua\n" + once_folder().string() + "/once_[0-9]+\\.lua\n");
  EXPECT_TRUE(std::regex_match(args, form)) << args;
  EXPECT_TRUE(fs::is_directory(once_folder()));
  EXPECT_TRUE(once_files().empty());
}

TEST_F(OnceRunner, OutputLines) {
  struct Case {
    std::string lua_output;  // what the script writes, as a Lua string literal's content
    Lines lines;
  };
  // Carriage returns go only at the end of a line, however many there are; one inside a line
  // stays. Blank lines are kept, a last line without a line feed still counts, and no output gives
  // no lines. Byte 255 is not valid UTF-8 and becomes U+FFFD. A line such as "E noproject" is
  // ordinary output, not a failure of the call.
  const std::vector<Case> cases = {
      {R"(K\tname\tv\nOK\n)", {"K\tname\tv", "OK"}},
      {R"(OK\r\n)", {"OK"}},
      {R"(a\r\r\n)", {"a"}},
      {R"(a\rb\n\nlast)", {"a\rb", "", "last"}},
      {R"(E noproject\n)", {"E noproject"}},
      {R"(bad \255 byte\n)", {"bad \xef\xbf\xbd byte"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto got = run("io.write(\"" + c.lua_output + "\")");
    ASSERT_TRUE(got) << c.lua_output << ": " << got.error();
    EXPECT_EQ(*got, c.lines) << c.lua_output;
  }
  EXPECT_TRUE(once_files().empty());
}

TEST_F(OnceRunner, PreludeHelpers) {
  const std::string body = R"(
kv("name", "a\tb\r\nc")
kv("nil", nil)
local g = { GetToolsInNode = function(self, n)
  if n == 1 then return { "Blur", 7, "Glow\tX" } end
  return nil
end }
local n, names = ntools(g, 1)
out(n .. "=" .. names)
n, names = ntools(g, 2)
out(n .. "=" .. names)
out("OK"))";
  const auto got = run(std::string(kSnippetPrelude) + "\n" + body);
  ASSERT_TRUE(got) << got.error();
  // A tab, carriage return or line feed in a value becomes one space each, so "\r\n" gives two,
  // and nil gives an empty value. ntools counts and joins only the string entries: of Blur, 7 and
  // a Glow name it returns 2, and for nil it returns 0 with no names.
  EXPECT_EQ(*got, (Lines{"K\tname\ta b  c", "K\tnil\t", "2=Blur|Glow X", "0=", "OK"}));
}

TEST_F(OnceRunner, PreludeContextWords) {
  // r stands in for Resolve with a project manager whose state each case sets.
  const std::string body = R"(
local function try(project)
  r.GetProjectManager = function() return { GetCurrentProject = function() return project end } end
  local p, t = ctx()
  out(tostring(p and "project" or p) .. " " .. tostring(t))
end
try(nil)
try({ IsRenderingInProgress = function() return true end })
try({ IsRenderingInProgress = function() return false end, GetCurrentTimeline = function() return nil end })
try({ IsRenderingInProgress = function() return false end, GetCurrentTimeline = function() return "tl" end }))";
  const auto got = run(std::string(kSnippetPrelude) + "\n" + body);
  ASSERT_TRUE(got) << got.error();
  // The words show the order of the checks in ctx: project, rendering, timeline. The rendering
  // project has no GetCurrentTimeline function, so asking for the timeline first would raise a Lua
  // error instead of giving "rendering".
  EXPECT_EQ(*got, (Lines{"nil noproject", "nil rendering", "nil notimeline", "project tl"}));
}

TEST_F(OnceRunner, NoScriptingInterface) {
  env_.set_env("FAKE_NO_RESOLVE", "1");
  EXPECT_EQ(run(std::string(kSnippetPrelude) + "\nout('OK')").error(), "noscript");
  env_.unset_env("FAKE_NO_RESOLVE");
  // One line starting with "E noscript" turns the whole output into that error, even with valid
  // lines around it and more text after the word. A leading space or a shorter word, as in the
  // next run, leaves it plain output.
  EXPECT_EQ(run(R"(io.write("K\ta\tb\nE noscriptX more\nOK\n"))").error(), "noscript");
  const auto near = run(R"(io.write(" E noscript\nE noscrip\n"))");
  ASSERT_TRUE(near) << near.error();
  EXPECT_EQ(*near, (Lines{" E noscript", "E noscrip"}));
  EXPECT_TRUE(once_files().empty());
}

TEST_F(OnceRunner, LuaQuoteKeepsAnyTextIntact) {
  // These texts hold what tends to break quoting: quotes, backslashes, long-bracket ends, control
  // bytes followed by digits, and a text that would close the call. The explicit length 5 keeps
  // the part after the zero byte, and "\x01" is split from "23" because a hex escape would swallow
  // the digits.
  const std::vector<std::string> texts = {
      "plain", "", "quote \" and \\ backslash", "]]long]=]", "line\nfeed\r\n", std::string("nul\0" "9", 5),
      "\x01" "23", "\x7f", "кириллица ✓", "\"); os.exit(1) --",
  };
  std::string script;
  // A zero byte after each text marks where it ends, so texts with line feeds can still be told
  // apart once the lines are joined again.
  for (const auto& t : texts) script += "io.write(" + lua_quote(t) + ", \"\\0\")\n";
  const auto got = run(script);
  ASSERT_TRUE(got) << got.error();
  std::string joined;
  for (std::size_t i = 0; i < got->size(); ++i) joined += (i ? "\n" : "") + (*got)[i];
  std::string expected;
  for (const auto& t : texts) expected += t + std::string(1, '\0');
  // The output's own line rules apply: "\r" before a line feed is dropped.
  expected = std::regex_replace(expected, std::regex("\r\n"), "\n");
  EXPECT_EQ(joined, expected);
}

// The numbers and line feeds come to about 1.3 MB, far more than a pipe holds by default on Linux.
// The output must be read while the host runs, or the host would block on writing and end in a
// timeout.
TEST_F(OnceRunner, ManyLinesDoNotBlockTheHost) {
  const auto got = run("for i = 1, 200000 do io.write(i, '\\n') end");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 200000u);
  EXPECT_EQ(got->back(), "200000");
}

TEST_F(OnceRunner, HangingScriptTimesOutAndIsKilled) {
  const fs::path pid_file = root() / "sleeper.pid";
  auto o = options();
  o.limit = 1500ms;
  // The flushed "partial" line shows that output already received does not turn a timeout into
  // success. The inner shell notes its pid and then becomes sleep, so the file names a process
  // started by the host, and stopping the host alone would not be enough.
  const std::string script = "io.write('partial\\n') io.flush()\nos.execute(" +
                             lua_quote("echo $$ > '" + pid_file.string() + "'; exec sleep 20") + ")\nprint('late')";
  const auto got = davinci_once(script, o);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "timeout");
  const auto host_pid = std::stoi(files::read_file(root() / "host.pid").value_or("0"));
  const auto sleeper_pid = std::stoi(files::read_file(pid_file).value_or("0"));
  // A pid of 0 would make kill address the test's own process group, and 1 is init, so both are
  // ruled out before the check.
  ASSERT_GT(host_pid, 1);
  ASSERT_GT(sleeper_pid, 1);
  EXPECT_TRUE(process_gone(host_pid));
  EXPECT_TRUE(process_gone(sleeper_pid));
  EXPECT_TRUE(once_files().empty());
}

TEST_F(OnceRunner, ConcurrentCallsKeepTheirOwnFiles) {
  std::vector<std::thread> threads;
  // The eight slots exist before the threads start and each thread writes only its own, so the
  // vector does not move while they run.
  std::vector<Result<Lines>> results(8, Result<Lines>(Lines{}));
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { results[i] = run("print(" + std::to_string(i) + ")"); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    EXPECT_EQ(*results[i], Lines{std::to_string(i)});
  }
  EXPECT_TRUE(once_files().empty());
}

}  // namespace
}  // namespace zv::bridge

namespace zv::bridge {
namespace {

// Against the fake Resolve: a stand-in process named "resolve" found through /proc, and the fake
// fuscript beside it running the script on the fake scripting model of a scenario.
class OnceRunnerFakeResolve : public ::testing::Test {
 protected:
  static fs::path fake_dir() { return fs::path(ZV_SOURCE_DIR) / "tests/support/fake-resolve"; }

  void SetUp() override {
    env_.unset_env("ZV_FUSCRIPT");
    std::string out;
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    spec.args = {"start", (dir_.path() / "app").string(), "--name", "resolve", "--layout", "beside", "--lifetime", "60"};
    spec.deadline = 20s;
    // The callback overwrites out with each line, so the last one remains. On success it must be
    // the pid, since stol parses it next.
    const auto ran = platform::run_child(spec, [&](std::string_view line) { out = line; }, {});
    ASSERT_TRUE(ran && ran->success()) << out;
    pid_ = static_cast<pid_t>(std::stol(out));
    ASSERT_GT(pid_, 1);
  }
  void TearDown() override {
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    spec.args = {"stop", (dir_.path() / "app").string()};
    spec.deadline = 20s;
    (void)platform::run_child(spec, {}, {});
  }

  Result<Lines> run(const std::string& scenario, const std::string& body) {
    // Set in the test's own environment, from which the host started below inherits it. Setting it
    // on each run lets one test go through several scenarios.
    env_.set_env("ZV_FAKE_RESOLVE_SCENARIO", (fake_dir() / "scenarios" / (scenario + ".lua")).string());
    OnceOptions o;
    // Only our stand-in: other tests may run processes of the same name at the same time.
    o.processes = [pid = pid_]() -> std::optional<std::vector<ProcessEntry>> {
      auto all = process_snapshot();
      if (!all) return all;
      std::erase_if(*all, [pid](const ProcessEntry& p) { return p.pid != pid; });
      return all;
    };
    o.data_dir = [d = dir_.path() / "data"] { return std::optional(d); };
    return davinci_once(std::string(kSnippetPrelude) + "\n" + body, o);
  }

  zv::testing::ScratchDir dir_;
  zv::testing::TempHome env_;
  pid_t pid_ = 0;
};

TEST_F(OnceRunnerFakeResolve, ReadsTheCurrentProjectAndTimeline) {
  const std::string body = R"(
local p, tl = ctx()
if not p then out("E " .. tl) return end
kv("project", p:GetName())
kv("timeline", tl:GetName())
out("OK"))";
  struct Case {
    std::string scenario;
    Result<Lines> expected;
  };
  // Without a project, ctx reports a word that the body prints itself, so the call succeeds with
  // an "E" line. With the closed scenario, the call itself fails with noscript.
  const std::vector<Case> cases = {
      {"edit_page", Lines{"K\tproject\tWedding", "K\ttimeline\tMain Edit", "OK"}},
      {"no_project", Lines{"E noproject"}},
      {"closed", error("noscript")},
  };
  for (const auto& c : cases) {
    const auto got = run(c.scenario, body);
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.scenario << ": " << (got ? "lines" : got.error());
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.scenario;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.scenario;
    }
  }
  std::error_code ec;
  // is_empty returns false on an error, so this also requires that the folder was created.
  EXPECT_TRUE(fs::is_empty(dir_.path() / "data/davinci", ec));
}

}  // namespace
}  // namespace zv::bridge
