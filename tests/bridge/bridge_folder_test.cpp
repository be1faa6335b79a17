/*
 * Exercises how the bridge's folder is found, how its liveness is judged and how its files are
 * written. The folder comes from HOME or the environment overrides; the heartbeat.txt inside it is
 * parsed and its age compared with a clock, and only a fresh one leads to a look at the process
 * list. Clock and process list are passed in as functions, so most cases need neither real waiting
 * nor a real Resolve; one test does start a child process to check the system snapshot. The last
 * group covers writing through a temporary sibling, with the log redirected to a scratch folder so
 * that failures can be read back.
 */
#include "bridge/bridge_folder.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/resolve_folders.h"
#include "core/log.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A home with none of the Resolve overrides set.
struct PlainHome : zv::testing::TempHome {
  // Overrides inherited from the environment of the test run would otherwise replace the folders
  // derived from HOME.
  PlainHome() {
    for (const char* v : {"ZV_RESOLVE_FUSION_DIR", "ZV_RESOLVE_SUPPORT_DIR", "ZV_FUSCRIPT"}) unset_env(v);
  }
  fs::path fusion() const { return path() / ".local/share/DaVinciResolve/Fusion"; }
};

// A clock standing at `now` whose sleeps only note their length.
struct FakeClock {
  std::uint64_t now = 1'000'000;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> on_sleep;
  // Both functions capture this, so the FakeClock has to stay in place for as long as the returned
  // clock is used. The time is read on each call, so changing now takes effect at once.
  BridgeClock clock() {
    return BridgeClock{[this] { return now; },
                       [this](std::chrono::milliseconds d) {
                         sleeps.push_back(d);
                         // The hook runs during the simulated pause, which lets a test change the
                         // heartbeat file between two reads.
                         if (on_sleep) on_sleep();
                       }};
  }
};

TEST(BridgeFolders, FollowHomeAndOverrides) {
  PlainHome home;
  EXPECT_EQ(*resolve_support_dir(), home.path() / ".local/share/DaVinciResolve");
  EXPECT_EQ(*fusion_dir(), home.fusion());
  EXPECT_EQ(*davinci_bridge_dir(), home.fusion() / "Scripts/Utility/Zelvo");
  EXPECT_EQ(*user_data_dir(), home.fusion() / "Zelvo");

  // The support override stands for the whole support folder, so Fusion is still appended to it.
  home.set_env("ZV_RESOLVE_SUPPORT_DIR", (home.path() / "S").string());
  EXPECT_EQ(*davinci_bridge_dir(), home.path() / "S/Fusion/Scripts/Utility/Zelvo");
  // The support override is still set here: the Fusion override wins over it and is used as the
  // Fusion folder itself, with nothing appended.
  home.set_env("ZV_RESOLVE_FUSION_DIR", (home.path() / "F").string());
  EXPECT_EQ(*davinci_bridge_dir(), home.path() / "F/Scripts/Utility/Zelvo");
  EXPECT_EQ(*user_data_dir(), home.path() / "F/Zelvo");
  EXPECT_FALSE(fs::exists(home.path() / "F")) << "nothing is created";
}

TEST(BridgeFolders, NoneWithoutAUsableHome) {
  PlainHome home;
  // The second value holds the bytes FF FE, which never occur in valid UTF-8; such a home counts
  // as no home, just like an empty one.
  for (const char* value : {"", "/home/\xff\xfe"}) {
    home.set_env("HOME", value);
    EXPECT_FALSE(resolve_support_dir()) << value;
    EXPECT_FALSE(fusion_dir()) << value;
    EXPECT_FALSE(user_data_dir()) << value;
    ASSERT_FALSE(davinci_bridge_dir()) << value;
    EXPECT_EQ(davinci_bridge_dir().error(), "нет папки DaVinci Resolve");
  }
  home.unset_env("HOME");
  EXPECT_FALSE(davinci_bridge_dir());
  // An unreadable process list would count as a running Resolve, so the false result here has to
  // come from the missing folder.
  EXPECT_FALSE(davinci_bridge_alive(BridgeClock::real(), [] { return std::optional<std::vector<ProcessEntry>>{}; }));
}

TEST(Heartbeat, ParsesUnsignedDecimalOnly) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // Surrounding whitespace and a single plus are accepted, anything else around the digits is not.
  // The largest value is 2^64 − 1; one more yields nothing instead of wrapping round to 0.
  const std::vector<Case> cases = {
      {"1700000000\n", 1700000000},
      {"  +1700000000 \r\n", 1700000000},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"123456789012345678901", std::nullopt},  // 21 digits
      {"-5", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"17a", std::nullopt},
      {"abc", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_heartbeat(c.text), c.value) << "'" << c.text << "'";
}

TEST(Heartbeat, FreshnessByAge) {
  zv::testing::ScratchDir dir;
  FakeClock fake;
  struct Case {
    std::int64_t offset_s;  // heartbeat minus now
    std::uint64_t max_age_s;
    bool fresh;
  };
  // The age limit is inclusive: with a limit of 5, a beat 5 seconds old is fresh and one 6 seconds
  // old is stale. A beat 10 seconds in the future is fresh as well, so a negative age must not
  // wrap into a huge unsigned one.
  for (const Case c : {Case{-5, 5, true}, Case{-6, 5, false}, Case{10, 5, true}, Case{0, 5, true},
                       Case{-30, 30, true}, Case{-31, 30, false}}) {
    // The sum is done in signed arithmetic because the offset may be negative: 1000000 − 6 gives
    // 999994.
    const auto beat = static_cast<std::uint64_t>(static_cast<std::int64_t>(fake.now) + c.offset_s);
    ASSERT_TRUE(files::write_file(dir.path() / "heartbeat.txt", std::to_string(beat) + "\n"));
    EXPECT_EQ(heartbeat_fresh(dir.path(), c.max_age_s, fake.clock()), c.fresh) << c.offset_s << " " << c.max_age_s;
  }
  EXPECT_TRUE(fake.sleeps.empty()) << "a readable heartbeat is read once";
}

TEST(Heartbeat, UnreadableIsReadThreeTimesThenStale) {
  zv::testing::ScratchDir dir;
  FakeClock fake;
  EXPECT_FALSE(heartbeat_fresh(dir.path(), 5, fake.clock()));
  // Three reads have two pauses between them; there is none after the last failure.
  EXPECT_EQ(fake.sleeps, (std::vector<std::chrono::milliseconds>{60ms, 60ms}));

  fake.sleeps.clear();
  // A file that can be read but not parsed, here because of the minus sign, is retried just like a
  // missing one.
  ASSERT_TRUE(files::write_file(dir.path() / "heartbeat.txt", "-" + std::to_string(fake.now)));
  EXPECT_FALSE(heartbeat_fresh(dir.path(), 5, fake.clock()));
  EXPECT_EQ(fake.sleeps.size(), 2u);

  // The bridge finishes its write between two reads.
  fake.sleeps.clear();
  ASSERT_TRUE(files::write_file(dir.path() / "heartbeat.txt", ""));
  // The first read finds an empty file, the pause fills it and the second read succeeds, so only
  // one sleep is noted.
  fake.on_sleep = [&] { (void)files::write_file(dir.path() / "heartbeat.txt", std::to_string(fake.now)); };
  EXPECT_TRUE(heartbeat_fresh(dir.path(), 5, fake.clock()));
  EXPECT_EQ(fake.sleeps.size(), 1u);
}

TEST(ResolveProcess, RecognisedByItsExactName) {
  auto list = [](std::vector<std::string> names) {
    // The names are captured by value because the returned source outlives the call that made it.
    return [names] {
      std::vector<ProcessEntry> out;
      for (const auto& n : names) out.push_back(ProcessEntry{100, n, std::nullopt});
      return std::optional<std::vector<ProcessEntry>>(out);
    };
  };
  EXPECT_TRUE(is_resolve_running(list({"bash", "resolve"})));
  // Neither a different case, a longer name nor a shorter one may match.
  EXPECT_FALSE(is_resolve_running(list({"Resolve", "resolved", "resolv", "bash"})));
  EXPECT_FALSE(is_resolve_running(list({})));
  // An unreadable process list leaves the decision to the heartbeat.
  EXPECT_TRUE(is_resolve_running([] { return std::optional<std::vector<ProcessEntry>>{}; }));
}

TEST(ResolveProcess, SnapshotShowsNameAndExecutable) {
  zv::testing::ScratchDir dir;
  const fs::path stand_in = dir.path() / "resolve";
  // Running a copy of sleep under this file name gives a real process that the system lists as
  // "resolve", without Resolve being installed.
  fs::copy_file("/bin/sleep", stand_in);
  fs::permissions(stand_in, fs::perms::owner_all);
  platform::ChildSpec spec;
  spec.program = stand_in;
  // Thirty seconds keep the child alive through the snapshot; it is killed at the end of the test
  // and not waited out.
  spec.args = {"30"};
  auto child = platform::spawn_child(spec);
  ASSERT_TRUE(child) << child.error();
  const auto snapshot = process_snapshot();
  ASSERT_TRUE(snapshot);
  const ProcessEntry* found = nullptr;
  for (const auto& p : *snapshot) {
    // Matching by pid picks out this child even if another process has the same name.
    if (p.pid == child->pid()) found = &p;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "resolve");
  ASSERT_TRUE(found->exe);
  EXPECT_EQ(*found->exe, stand_in);
  // Called without a source, the check reads the real process list, where the child is still
  // running.
  EXPECT_TRUE(is_resolve_running());
  child->kill_tree();
}

TEST(BridgeAlive, NeedsAFreshHeartbeatThenARunningResolve) {
  PlainHome home;
  const fs::path bridge = *davinci_bridge_dir();
  fs::create_directories(bridge);
  FakeClock fake;
  int asked = 0;
  bool running = true;
  // The source counts its calls and reads running by reference, so the test can stop Resolve
  // between checks and see whether the list was consulted at all.
  const ProcessSource processes = [&] {
    ++asked;
    std::vector<ProcessEntry> out{{7, "bash", std::nullopt}};
    if (running) out.push_back({8, "resolve", std::nullopt});
    return std::optional(out);
  };
  ASSERT_TRUE(files::write_file(bridge / "heartbeat.txt", std::to_string(fake.now - 5)));
  EXPECT_TRUE(davinci_bridge_alive(fake.clock(), processes));
  running = false;
  EXPECT_FALSE(davinci_bridge_alive(fake.clock(), processes));
  EXPECT_EQ(asked, 2);

  running = true;
  // One second past the age of 5 that passed above. Resolve is running again, so only the
  // heartbeat can cause the refusal.
  ASSERT_TRUE(files::write_file(bridge / "heartbeat.txt", std::to_string(fake.now - 6)));
  EXPECT_FALSE(davinci_bridge_alive(fake.clock(), processes));
  EXPECT_EQ(asked, 2) << "a stale heartbeat does not look for Resolve";
}

class WriteIfChanged : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log path is not part of the fixture, so it is reset on both sides of a test to keep one
    // test's path from reaching the next.
    zv::testing::reset_log_path();
    set_log_path(log_dir_.path() / "app.log");
  }
  void TearDown() override { zv::testing::reset_log_path(); }
  // A log that was never created reads as empty text, which is what tests expecting no message
  // compare with.
  std::string log_text() const { return files::read_file(log_dir_.path() / "app.log").value_or(""); }

  zv::testing::ScratchDir log_dir_;
  zv::testing::ScratchDir dir_;
};

TEST_F(WriteIfChanged, TemporaryNameReplacesTheExtension) {
  const fs::path d = dir_.path();
  EXPECT_EQ(write_if_changed_tmp(d / "kick.lua"), d / "kick.zv_tmp");
  EXPECT_EQ(write_if_changed_tmp(d / "bridge.lua"), d / "bridge.zv_tmp");
  EXPECT_EQ(write_if_changed_tmp(d / "Zelvo.fu"), d / "Zelvo.zv_tmp");
  // Only the last extension is replaced, and a name without one gets the suffix appended.
  EXPECT_EQ(write_if_changed_tmp(d / "a.b.c"), d / "a.b.zv_tmp");
  EXPECT_EQ(write_if_changed_tmp(d / "README"), d / "README.zv_tmp");
}

TEST_F(WriteIfChanged, WritesOnlyWhatDiffers) {
  const fs::path file = dir_.path() / "kick.lua";
  write_if_changed(file, "print(1)\n");
  EXPECT_EQ(files::read_file(file).value_or(""), "print(1)\n");
  // Moving the time an hour back makes a rewrite visible even where file times are coarse.
  const auto old_time = fs::file_time_type::clock::now() - 1h;
  fs::last_write_time(file, old_time);
  write_if_changed(file, "print(1)\n");
  EXPECT_EQ(fs::last_write_time(file), old_time) << "same bytes: not rewritten";
  write_if_changed(file, "print(2)\n");
  EXPECT_EQ(files::read_file(file).value_or(""), "print(2)\n");
  EXPECT_NE(fs::last_write_time(file), old_time);
  // Empty text is content like any other: the file is emptied, not skipped or removed. The
  // fallback "?" below tells an empty file from an unreadable one.
  write_if_changed(file, "");
  EXPECT_EQ(files::read_file(file).value_or("?"), "");
  EXPECT_FALSE(fs::exists(dir_.path() / "kick.zv_tmp"));
  EXPECT_EQ(log_text(), "");
}

TEST_F(WriteIfChanged, GoesThroughTheTemporarySibling) {
  // A link at the temporary name shows it is written and then renamed over the target.
  const fs::path file = dir_.path() / "Zelvo.fu";
  const fs::path elsewhere = dir_.path() / "elsewhere";
  ASSERT_TRUE(files::write_file(file, "old"));
  fs::create_symlink(elsewhere, dir_.path() / "Zelvo.zv_tmp");
  write_if_changed(file, "new");
  // Writing follows the link and puts the bytes in elsewhere, while renaming moves the link itself
  // onto the target. A direct write would have left a regular file here.
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(files::read_file(elsewhere).value_or(""), "new");
  // symlink_status looks at the name itself without following it, so a leftover link would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.path() / "Zelvo.zv_tmp")));
}

TEST_F(WriteIfChanged, FallsBackToADirectWrite) {
  // A folder in the way of the temporary name makes that write fail.
  const fs::path file = dir_.path() / "bridge.lua";
  // The folder has a child so that it can be neither opened as a file nor removed as an empty
  // directory.
  fs::create_directories(dir_.path() / "bridge.zv_tmp/inside");
  write_if_changed(file, "text");
  EXPECT_EQ(files::read_file(file).value_or(""), "text");
  EXPECT_EQ(log_text(), "");
}

TEST_F(WriteIfChanged, MissingFolderLogsOnceAndLeavesNothing) {
  const fs::path file = dir_.path() / "missing" / "kick.lua";
  write_if_changed(file, "text");
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
  const std::string log = log_text();
  const std::string expected = "davinci: не записать " + file.string() + ": ";
  ASSERT_NE(log.find(expected), std::string::npos) << log;
  // Error 2 is ENOENT on Linux: the parent folder does not exist, and the writer does not create
  // it.
  EXPECT_NE(log.find("(os error 2)"), std::string::npos) << log;
  // One newline means one message, even though a failed temporary write is normally followed by a
  // direct attempt.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace zv::bridge
