#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/data_dirs.h"
#include "tests/support/in_child.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
using zv::testing::TempHome;

system_clock::time_point at(seconds since_epoch) { return system_clock::time_point(since_epoch); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One log line as written now: the time stamp cannot be fixed, its form can.
const std::regex kLinePattern(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} UTC\] (.*))");

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TimeCase {
  system_clock::time_point time;
  const char* expected;
};

TEST(LogTime, FormatsUtcCalendarTime) {
  const std::vector<TimeCase> cases = {
      {at(seconds(0)), "1970-01-01 00:00:00 UTC"},
      {at(seconds(1767323045)), "2026-01-02 03:04:05 UTC"},
      {at(seconds(1797456605)), "2026-12-16 21:30:05 UTC"},
      {at(seconds(946684799)), "1999-12-31 23:59:59 UTC"},
      {at(seconds(951825600)), "2000-02-29 12:00:00 UTC"},
      {at(seconds(1709251199)), "2024-02-29 23:59:59 UTC"},
      {at(seconds(5097600)), "1970-03-01 00:00:00 UTC"},
      {at(seconds(4107542400)), "2100-03-01 00:00:00 UTC"},     // 2100 is not a leap year
      {at(seconds(4107542400 - 1)), "2100-02-28 23:59:59 UTC"},
      {system_clock::time_point(nanoseconds(1'999'999'999)), "1970-01-01 00:00:01 UTC"},  // whole seconds
      {system_clock::time_point::max(), "2262-04-11 23:47:16 UTC"},
      // Before 1970 the time is unknown, even by a nanosecond.
      {at(seconds(-1)), R"(????-??-?? ??:??:??)"},
      {system_clock::time_point(nanoseconds(-1)), R"(????-??-?? ??:??:??)"},
      {system_clock::time_point::min(), R"(????-??-?? ??:??:??)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_time_text(c.time), c.expected) << c.time.time_since_epoch().count() << " ns";
  }
}

TEST(LogLine, HasBracketedTimeThenTextAndLineFeed) {
  EXPECT_EQ(format_log_line(at(seconds(1767323045)), "x"), "[2026-01-02 03:04:05 UTC] x\n");
  EXPECT_EQ(format_log_line(at(seconds(-3600)), "x"), R"([????-??-?? ??:??:??] x)" "\n");
  EXPECT_EQ(format_log_line(at(seconds(1767323045)), "load_config: файл повреждён {}"),
            "[2026-01-02 03:04:05 UTC] load_config: файл повреждён {}\n");
  EXPECT_EQ(format_log_line(at(seconds(1767323045)), ""), "[2026-01-02 03:04:05 UTC] \n");
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override { zv::testing::reset_log_path(); }
  void TearDown() override { zv::testing::reset_log_path(); }

  // app.log in the app data folder, with that folder created as the setup hook does.
  fs::path prepare_app_log() {
    const auto folder = app_data_dir();
    EXPECT_TRUE(folder.has_value());
    fs::create_directories(*folder);
    return *folder / "app.log";
  }

  TempHome home_;
};

TEST_F(LogFile, BeforePathIsSetPrintsOnlyToStdout) {
  ::testing::internal::CaptureStdout();
  log_line("setup: до пути");
  const std::string printed = ::testing::internal::GetCapturedStdout();

  std::smatch match;
  ASSERT_TRUE(std::regex_match(printed, match, std::regex(R"(\[[^\]]+\] (.*)\n)"))) << printed;
  EXPECT_EQ(match[1], "setup: до пути");
  EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST_F(LogFile, AppendsSameLinesAsPrintedToAppLogInAppDataFolder) {
  const fs::path log_path = prepare_app_log();
  EXPECT_EQ(log_path, home_.data_home() / "com.brantel.zelvostudio" / "app.log");
  set_log_path(log_path);

  ::testing::internal::CaptureStdout();
  log_line("a: первая");
  log_line("b: second");
  const std::string printed = ::testing::internal::GetCapturedStdout();

  const std::string written = read_file(log_path);
  EXPECT_EQ(written, printed);
  const auto lines = split_lines(written);
  ASSERT_EQ(lines.size(), 2u) << written;
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, kLinePattern)) << lines[0];
  EXPECT_EQ(match[1], "a: первая");
  ASSERT_TRUE(std::regex_match(lines[1], match, kLinePattern)) << lines[1];
  EXPECT_EQ(match[1], "b: second");
}

TEST_F(LogFile, RecreatesDeletedFile) {
  const fs::path log_path = prepare_app_log();
  set_log_path(log_path);
  ::testing::internal::CaptureStdout();
  log_line("old");
  fs::remove(log_path);
  log_line("new");
  (void)::testing::internal::GetCapturedStdout();

  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, kLinePattern));
  EXPECT_EQ(match[1], "new");
}

// The log tells what the user did: the owner's only, whatever the umask, also when an earlier
// run left it readable by others.
TEST_F(LogFile, IsTheOwnersOnlyWhateverTheUmask) {
  const fs::path log_path = prepare_app_log();
  set_log_path(log_path);
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}}) {
    for (const bool existed : {false, true}) {
      fs::remove(log_path);
      if (existed) {
        std::ofstream(log_path) << "older\n";
        fs::permissions(log_path, fs::perms(0666));
      }
      const auto run = zv::testing::run_in_child([] {
        log_line("mode");
        return std::string("logged");
      }, mask);
      EXPECT_EQ(run.text, "logged") << run.ending;
      EXPECT_EQ(fs::status(log_path).permissions(), fs::perms(0600))
          << "umask " << mask << (existed ? ", existing" : ", new");
    }
  }
}

TEST_F(LogFile, MissingFolderLosesOnlyTheFileLine) {
  const fs::path log_path = home_.path() / "absent" / "app.log";
  set_log_path(log_path);
  ::testing::internal::CaptureStdout();
  log_line("still printed");
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_NE(printed.find("] still printed\n"), std::string::npos) << printed;
  EXPECT_FALSE(fs::exists(log_path.parent_path()));
}

TEST_F(LogFile, FirstPathSetWins) {
  const fs::path first = home_.path() / "first.log";
  const fs::path second = home_.path() / "second.log";
  set_log_path(first);
  set_log_path(second);
  ::testing::internal::CaptureStdout();
  log_line("x");
  (void)::testing::internal::GetCapturedStdout();

  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(LogFile, ConcurrentWritersNeverMixWithinALine) {
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 300;
  const fs::path log_path = prepare_app_log();
  set_log_path(log_path);

  ::testing::internal::CaptureStdout();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      // A long line of one letter per thread: any interleaving shows as a mixed line.
      const std::string text(2000, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesPerThread; ++i) log_line(text);
    });
  }
  for (auto& writer : writers) writer.join();
  (void)::testing::internal::GetCapturedStdout();

  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
  std::vector<int> per_thread(kThreads, 0);
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << line.substr(0, 80);
    const std::string text = match[1];
    ASSERT_EQ(text.size(), 2000u);
    ASSERT_EQ(text.find_first_not_of(text.front()), std::string::npos) << "mixed line";
    ++per_thread[text.front() - 'a'];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(per_thread[t], kLinesPerThread);
}

}  // namespace
}  // namespace zv
