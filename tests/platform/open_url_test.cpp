/*
 * Checks which texts count as openable links and how opening one starts an external tool. One
 * table of texts and verdicts drives the plain gate test as well as the tests that really start a
 * tool, so a new row is exercised both ways. The tool is a small script found through
 * ZV_OPEN_TOOL; it logs what it was given, and the tests poll that log because the script finishes
 * in its own time. Two tests of refused targets open a good one last, wait for its line and then
 * compare the whole log.
 */
#include "platform/open_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/open_with.h"
#include "tests/support/child_states.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

struct GateCase {
  std::string url;
  bool opens;
};

const std::vector<GateCase>& gate_cases() {
  // The scheme must stand in lower case at the very start, so a leading space, "xhttps" and
  // "HTTPS" are refused. Past the first two word characters the text is not checked: the row with
  // a space, a semicolon and "$(id)" opens, which is why the tool has to receive it as one
  // argument and not through a shell.
  static const std::vector<GateCase> cases = {
      {"https://zelvo.studio/help", true},
      {"http://example.com", true},
      {"https://ab", true},
      {"mailto:support@zelvo.studio", true},
      {"tel:+74951234567", false},  // "+" is no word character
      {"tel:74951234567", true},
      {"https://example.com/a b;echo $(id)", true},
      {"/home/user/file.txt", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"https://", false},
      {"https://a", false},  // a word character and then at least one more
      {"ftp://x", false},
      {"ftp://example.com/file", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"xhttps://example.com", false},
      {"https://-example.com", false},
      {"https://пример.рф", false},  // \w is ASCII only
      {"mailto:", false},
  };
  return cases;
}

TEST(OpenUrlGate, AcceptsOnlyWebMailAndPhoneLinks) {
  for (const auto& c : gate_cases()) EXPECT_EQ(is_openable_url(c.url), c.opens) << '"' << c.url << '"';
}

// Points ZV_OPEN_TOOL at a script that appends "<argument count>|<first argument>" to a log.
class OpenWithTool : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = home.path() / "opened.log";
    const auto script = home.path() / "open-tool";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before a test can run it. The log path sits inside single quotes in the script, so it must
    // not contain one itself.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log_.string() << "'\n";
    // A file made by ofstream has no execute permission, and without it the tool could not start.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    home.set_env("ZV_OPEN_TOOL", script.string());
  }

  // A log that was not created yet reads as an empty list, because the stream fails to open and
  // getline ends the loop at once.
  std::vector<std::string> logged() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The tool runs detached, so wait (bounded) for its line.
  bool wait_for_line(const std::string& line) const {
    // The bound counts sleeps, not clock time: 20 s in steps of 10 ms gives at most 2000 rounds.
    for (auto waited = 0ms; waited < 20s; waited += 10ms) {
      for (const auto& seen : logged())
        if (seen == line) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  testing::TempHome home;
  std::filesystem::path log_;
};

// Tools started by this process that have ended but were never waited for.
int zombie_tools() {
  int zombies = 0;
  // The name has to stay the file name that SetUp gives the script.
  for (const char state : testing::child_states("open-tool")) zombies += state == 'Z';
  return zombies;
}

TEST_F(OpenWithTool, OpensAcceptedLinksAsOneArgumentAndReapsTheTool) {
  for (const auto& c : gate_cases()) {
    if (!c.opens) continue;
    open_url(c.url);
    EXPECT_TRUE(wait_for_line("1|" + c.url)) << c.url;
  }
  // Each tool has exited once its line is written; none may stay a zombie.
  bool reaped = false;
  // The script writes its line before it exits and is collected later still, so a single look
  // could find a zombie that is about to go.
  for (auto waited = 0ms; waited < 20s && !reaped; waited += 10ms) {
    reaped = zombie_tools() == 0;
    if (!reaped) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(reaped);
}

TEST_F(OpenWithTool, DropsRefusedTextsSilently) {
  for (const auto& c : gate_cases())
    if (!c.opens) open_url(c.url);
  // Any refused text the gate let through would have started its tool before this one.
  open_url("https://sentinel.example");
  ASSERT_TRUE(wait_for_line("1|https://sentinel.example"));
  EXPECT_EQ(logged(), std::vector<std::string>{"1|https://sentinel.example"});
}

TEST_F(OpenWithTool, DefaultHandlerRefusesOptionLikeAndEmptyTargets) {
  // This entry does not apply the link gate: the plain path opened below is accepted here but
  // refused by is_openable_url. What it refuses is an empty target and one starting with a dash,
  // which a tool could take for an option.
  for (const char* target : {"-", "--help", "-x https://example.com", ""}) platform::open_with_default_handler(target);
  platform::open_with_default_handler("/tmp/some file.txt");
  ASSERT_TRUE(wait_for_line("1|/tmp/some file.txt"));
  EXPECT_EQ(logged(), std::vector<std::string>{"1|/tmp/some file.txt"});
}

TEST_F(OpenWithTool, MissingToolIsDroppedSilently) {
  // Replaces the script set in SetUp, so nothing can create the log and it must read as empty.
  home.set_env("ZV_OPEN_TOOL", (home.path() / "no-such-tool").string());
  open_url("https://example.com");
  EXPECT_TRUE(logged().empty());
}

TEST_F(OpenWithTool, TheReportingFormTellsWhyNothingStarted) {
  EXPECT_TRUE(platform::start_default_handler("https://example.com/ok").ok());
  EXPECT_TRUE(wait_for_line("1|https://example.com/ok"));
  for (const char* target : {"", "--help"}) {
    const Status refused = platform::start_default_handler(target);
    ASSERT_FALSE(refused.ok()) << target;
    // The target is quoted in the message, so the empty one still shows, as "".
    EXPECT_EQ(refused.error(), std::string("refused to open \"") + target + "\"");
  }
  const auto missing = home.path() / "no-such-tool";
  home.set_env("ZV_OPEN_TOOL", missing.string());
  const Status failed = platform::start_default_handler("https://example.com");
  ASSERT_FALSE(failed.ok());
  // A tool that cannot be started is known when the call returns, and the error names the tool,
  // not the link.
  EXPECT_EQ(failed.error(), missing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace zv
