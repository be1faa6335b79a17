#include "linkdl/tools.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "linkdl/keys.h"
#include "tests/linkdl/tool_fixtures.h"
#include "tests/support/scratch_dir.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::ScratchDir;
using zv::testing::read_text;

// Ready means a yt-dlp file above 100,000 bytes, a deno above 1,000,000 bytes and an _internal
// folder. Each condition is broken alone while the other two hold, so a failure points to one of
// them.
TEST(ToolsReady, AllThreeConditionsAtTheirBoundaries) {
  ScratchDir dir;
  const fs::path w = dir.path();
  EXPECT_FALSE(linkdl_tools_ready(w));
  testing::write_ytdlp_build(w / "ytdlp", "1", "");
  testing::write_deno(w, 1000000);
  EXPECT_FALSE(linkdl_tools_ready(w)) << "deno of exactly 1,000,000 bytes";
  testing::write_deno(w, 1000001);
  EXPECT_TRUE(linkdl_tools_ready(w));
  fs::resize_file(w / "ytdlp" / "yt-dlp_macos", 100000);
  EXPECT_FALSE(linkdl_tools_ready(w)) << "yt-dlp of exactly 100,000 bytes";
  // Growing the file fills it with zero bytes, and it counts as ready again: the size is tested,
  // not the content.
  fs::resize_file(w / "ytdlp" / "yt-dlp_macos", 100001);
  EXPECT_TRUE(linkdl_tools_ready(w));
  fs::remove_all(w / "ytdlp" / "_internal");
  (void)files::write_file(w / "ytdlp" / "_internal", "not a folder");
  // The name alone is not enough; _internal has to be a folder.
  EXPECT_FALSE(linkdl_tools_ready(w));
  // Links are followed.
  fs::remove(w / "ytdlp" / "_internal");
  fs::create_directories(w / "elsewhere");
  fs::create_directory_symlink(w / "elsewhere", w / "ytdlp" / "_internal");
  EXPECT_TRUE(linkdl_tools_ready(w));
}

struct Board {
  std::vector<LdTools> sent;
  std::chrono::steady_clock::time_point now{};
  // Both callbacks hold this, so a Board must stay where it was made and not be copied or moved.
  // The clock starts at zero and advances only when a test changes now.
  ToolStatusBoard board{[this](const LdTools& t) { sent.push_back(t); }, [this] { return now; }};
};

TEST(ToolStatus, ProgressIsThrottledTo200msAndImmediateEventsRecordTheirTime) {
  Board b;
  // The first report goes out at once, although the clock still stands at its zero: there is no
  // earlier event to wait for.
  b.board.publish_progress(0.1);
  b.now += 100ms;
  b.board.publish_progress(0.2);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.board.status().pct, 0.2) << "the stored pct moves even without an event";
  // Exactly 200 ms after the first event, so the limit itself is enough to send.
  b.now += 100ms;
  b.board.publish_progress(0.3);
  ASSERT_EQ(b.sent.size(), 2u);
  b.now += 50ms;
  // Sent although only 50 ms have passed. It also restarts the wait, so the next progress event is
  // due 200 ms from here: 199 ms is held back, 200 ms is sent.
  b.board.publish_now([](LdTools& t) { t.installing = true; });
  ASSERT_EQ(b.sent.size(), 3u);
  EXPECT_TRUE(b.sent.back().installing);
  b.now += 199ms;
  b.board.publish_progress(0.4);
  EXPECT_EQ(b.sent.size(), 3u);
  b.now += 1ms;
  b.board.publish_progress(0.5);
  EXPECT_EQ(b.sent.size(), 4u);
  b.now -= 10s;  // a clock that reads earlier sends nothing
  b.board.publish_progress(0.6);
  EXPECT_EQ(b.sent.size(), 4u);
  // A part reporting before its size is known does not pull the whole back.
  b.now += 20s;
  b.board.publish_progress(0.0);
  ASSERT_EQ(b.sent.size(), 5u);
  // 0.6 comes from the report that was stored but not sent while the clock read earlier.
  EXPECT_EQ(b.sent.back().pct, 0.6);
  // Only this way can the share go down; publish_progress keeps the higher value.
  b.board.publish_now([](LdTools& t) { t.pct = 0.0; });
  EXPECT_EQ(b.board.status().pct, 0.0) << "a new install starts from 0";
}

TEST(YtdlpSwap, OnlyACompleteStagingIsSwappedAndNeverUnderARun) {
  ScratchDir dir;
  const fs::path w = dir.path();
  ToolLocks locks;
  Board b;
  testing::write_ytdlp_build(w / "ytdlp", "old", "aaa");
  testing::write_ytdlp_build(w / "ytdlp.new", "new", "");
  // False means that nothing was swapped, which is an ordinary result and not an error.
  EXPECT_EQ(*swap_in_ytdlp_update(w, locks), false) << "no .sha: an interrupted staging";
  (void)files::write_file(w / "ytdlp.new" / ".sha", "  \n");
  EXPECT_EQ(*swap_in_ytdlp_update(w, locks), false) << "an empty .sha";
  (void)files::write_file(w / "ytdlp.new" / ".sha", "bbb\n");
  (void)files::write_file(w / "yt-dlp.exe", "left over");

  {
    // Plays a running yt-dlp. The same thread then asks for the swap, so the swap must give up
    // rather than wait, or the test would hang here.
    PoisonSharedGuard run(locks.in_use);
    ::testing::internal::CaptureStdout();
    apply_pending_ytdlp(w, locks, b.board);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("обновление"), std::string::npos);
    EXPECT_TRUE(fs::exists(w / "ytdlp.new"));
    EXPECT_EQ(read_tool_sha(w / "ytdlp"), "aaa");
  }
  ::testing::internal::CaptureStdout();
  // With the run over, the same staging goes in, so a swap put off earlier is not lost.
  apply_pending_ytdlp(w, locks, b.board);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("linkdl: обновление yt-dlp встало"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(w / "ytdlp.new"));
  EXPECT_FALSE(fs::exists(w / "ytdlp.old"));
  // A leftover single-file yt-dlp.exe is cleared away by the swap as well.
  EXPECT_FALSE(fs::exists(w / "yt-dlp.exe"));
  EXPECT_EQ(read_tool_sha(w / "ytdlp"), "bbb");
  ASSERT_FALSE(b.sent.empty()) << "the new version is sent";
  // The version is what the new build prints, so the tool was asked again after the swap.
  EXPECT_EQ(b.sent.back().ytdlp, "new");
  EXPECT_EQ(b.board.status().ytdlp, "new");
}

TEST(YtdlpSwap, AHolderThatFailedKeepsTheOldBuildOnce) {
  ScratchDir dir;
  const fs::path w = dir.path();
  ToolLocks locks;
  testing::write_ytdlp_build(w / "ytdlp", "old", "aaa");
  testing::write_ytdlp_build(w / "ytdlp.new", "new", "bbb");
  try {
    // The exception destroys this guard during unwinding, and that marks the lock as poisoned.
    PoisonSharedGuard run(locks.in_use);
    throw std::runtime_error("run failed");
  } catch (const std::runtime_error&) {
  }
  // The first swap meets the mark and refuses. The next one succeeds, so a single failed run
  // cannot block updates for good.
  EXPECT_EQ(*swap_in_ytdlp_update(w, locks), false);
  EXPECT_EQ(read_tool_sha(w / "ytdlp"), "aaa");
  EXPECT_EQ(*swap_in_ytdlp_update(w, locks), true);
  EXPECT_EQ(read_tool_sha(w / "ytdlp"), "bbb");
}

TEST(YtdlpSwap, AKillBetweenTheTwoRenamesLeavesAUsableYtdlp) {
  ScratchDir dir;
  const fs::path w = dir.path();
  ToolLocks locks;
  Board b;
  // What a swap killed after its first rename leaves: the old build aside, the new one staged.
  testing::write_ytdlp_build(w / "ytdlp.old", "old", "aaa");
  testing::write_ytdlp_build(w / "ytdlp.new", "new", "bbb");
  // With deno in place, readiness depends on yt-dlp alone.
  testing::write_deno(w);
  EXPECT_FALSE(linkdl_tools_ready(w));
  apply_pending_ytdlp(w, locks, b.board);
  EXPECT_TRUE(linkdl_tools_ready(w));
  EXPECT_EQ(read_tool_sha(w / "ytdlp"), "bbb");
  EXPECT_FALSE(fs::exists(w / "ytdlp.old"));
}

TEST(YtdlpVersion, ReadFromTheToolAndLeftAloneWhenItFails) {
  ScratchDir dir;
  const fs::path w = dir.path();
  ToolLocks locks;
  Board b;
  refresh_ytdlp_version(w, locks, b.board);
  EXPECT_TRUE(b.sent.empty()) << "no tool: nothing changes";
  // Only a few bytes long, far below the ready size: the version query does not ask for readiness.
  // The spaces around the version are trimmed.
  testing::write_script(ytdlp_exe_path(w), "echo '  2026.11.01 '", 10);
  refresh_ytdlp_version(w, locks, b.board);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].ytdlp, "2026.11.01");
  // Prints a version but exits with 3, so the output is not believed. The next script succeeds but
  // prints nothing, and that is ignored too.
  testing::write_script(ytdlp_exe_path(w), "echo 2027.01.01; exit 3", 10);
  refresh_ytdlp_version(w, locks, b.board);
  testing::write_script(ytdlp_exe_path(w), "true", 10);
  refresh_ytdlp_version(w, locks, b.board);
  EXPECT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.board.status().ytdlp, "2026.11.01");
  // The query holds the in-use lock shared, so a swap cannot take it meanwhile.
  testing::write_script(ytdlp_exe_path(w), "sleep 0.5; echo 1", 10);
  auto query = std::async(std::launch::async, [&] { refresh_ytdlp_version(w, locks, b.board); });
  // Long enough for the query to have started the tool, and well inside the tool's sleep of 500
  // ms.
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(PoisonGuard(locks.in_use, std::try_to_lock).owns_lock());
  // Waits for the query, which uses the locals by reference, before its result is read.
  query.get();
  EXPECT_EQ(b.board.status().ytdlp, "1");
}

}  // namespace
}  // namespace zv::linkdl
