// The drag out of a window with the sound library's crop as the files it carries.
#include "app/drag.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"

#include "core/settings_store.h"
#include "library/crop.h"
#include "tests/library/library_fixture.h"
#include "tests/support/fake_shell.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a scratch folder holding both the source sound and the export folder, with the
// config pointed at the latter. The members are built before the constructor body runs, so `home_`
// is already in place when `update_config` is called.
class DragCrop : public ::testing::Test {
 protected:
  DragCrop() {
    export_ = scratch_.path() / "export";
    update_config([&](Config& c) { c.export_path = export_.string(); });
    source_ = scratch_.path() / "level.wav";
    library::testing::write_steady_level_wav(source_);
    // Pins the crop's clock, so crops made through `crop()` see the same millisecond; the
    // superseding test gives its two crops distinct targets.
    settings_.now_ms = [] { return std::uint64_t{1700000000123}; };
  }

  DragFiles crop(double start, double duration, std::optional<std::string> target = std::nullopt) {
    return library::make_drag_files(DragRequest{source_.string(), start, duration, std::move(target)}, settings_);
  }

  zv::testing::TempHome home_;
  zv::testing::ScratchDir scratch_;
  fs::path export_, source_;
  library::CropSettings settings_;
  AppState state_;
};

// A shell whose native drags are recorded.
class DragShell : public zv::testing::FakeShell {
 public:
  // Reports success without ending the drag. `drags[i]` and `dones[i]` belong to the same drag,
  // and the test ends it by calling `dones[i]` with true for a drop or false for none.
  Status start_file_drag(platform::ShellWindow&, const std::vector<std::string>& paths, std::string_view,
                         platform::DragDone done) override {
    drags.push_back(paths);
    dones.push_back(std::move(done));
    return {};
  }
  std::vector<std::vector<std::string>> drags;
  std::vector<platform::DragDone> dones;
};

// A clock that moves only when the waiter sleeps.
struct SteppingClock {
  // Starts at the epoch, so the time waited is simply `t` minus a default `time_point`.
  std::chrono::steady_clock::time_point t{};
  // Both lambdas hold `this`, so the SteppingClock must outlive the WaitClock it hands out.
  WaitClock clock() {
    return {[this] { return t; }, [this](std::chrono::milliseconds d) { t += d; }};
  }
};

// Goes through the whole sequence without a thread: the launcher only stores the waiter's body,
// and the test runs it by hand once the confirm is in.
TEST_F(DragCrop, AConfirmedDragStartsOnceWithTheCrop) {
  DragShell shell;
  auto window = shell.add("main");
  std::vector<std::function<void()>> waiters;
  state_.drag.launch_waiter = ([&](std::function<void()> body) { waiters.push_back(std::move(body)); });
  state_.drag.make_files = ([](const DragRequest& request) { return library::make_drag_files(request); });
  prepare_drag_sequence(state_.drag, shell, window, DragRequest{source_.string(), 0.0, 1.5, std::string("Take.wav")});
  ASSERT_EQ(waiters.size(), 1u);
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::pending);
  // Confirming before the body runs lets the waiter find the answer as soon as the crop is made,
  // with no waiting.
  state_.drag.handshake.confirm();
  waiters[0]();
  // The launcher refers to the local `waiters`, while `state_` outlives the test body, so it is
  // taken out before the locals go.
  state_.drag.launch_waiter = (nullptr);
  state_.drag.make_files = (nullptr);
  // No CropSettings are passed on this path, so finding the file here shows that the export folder
  // came from the config.
  const std::string take = (export_ / "Take.wav").string();
  ASSERT_EQ(shell.drags, (std::vector<std::vector<std::string>>{{take}}));
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::idle);
  // Dropped: the crop stays where the timeline refers to it.
  shell.dones[0](true);
  EXPECT_TRUE(fs::exists(take));
}

TEST_F(DragCrop, AnUnconfirmedCropIsDeletedAfterTenSeconds) {
  DragState drag;
  DragHandshake& handshake = drag.handshake;
  const std::uint64_t generation = handshake.prepare();
  DragFiles files = crop(0, 1.0);
  ASSERT_TRUE(files.temporary);
  SteppingClock clock;
  int started = 0;
  // The null window is enough here, because the start callback only counts and never touches the
  // job.
  const WaitEnd end = drag_wait(drag, generation, DragJob{nullptr, files.paths, files.temporary},
                                [&](DragJob) { ++started; }, clock.clock());
  EXPECT_EQ(end, WaitEnd::timed_out);
  EXPECT_EQ(started, 0);
  // Time moves in whole sleeps, so the end is checked as a lower bound and not as an exact ten
  // seconds.
  EXPECT_GE(clock.t - std::chrono::steady_clock::time_point{}, 10s);
  EXPECT_FALSE(fs::exists(*files.temporary));
  EXPECT_EQ(handshake.state(), DragHandshake::State::idle);
}

TEST_F(DragCrop, ANewerDragSupersedesTheOlderCrop) {
  DragState drag;
  DragHandshake& handshake = drag.handshake;
  const std::uint64_t first = handshake.prepare();
  DragFiles older = crop(0, 1.0, "one");
  const std::uint64_t second = handshake.prepare();
  DragFiles newer = crop(0, 1.0, "two");
  SteppingClock clock;
  // The second prepare moved the generation on, so the wait for `first` ends as superseded and
  // removes only the files of its own job.
  EXPECT_EQ(drag_wait(drag, first, DragJob{nullptr, older.paths, older.temporary}, [](DragJob) {}, clock.clock()),
            WaitEnd::superseded);
  EXPECT_FALSE(fs::exists(*older.temporary));
  EXPECT_TRUE(fs::exists(*newer.temporary));
  EXPECT_EQ(handshake.state(), DragHandshake::State::pending);  // the newer handshake is left alone
  // `second` is still the current generation, so this wait ends as cancelled, not superseded, and
  // resets the handshake to idle.
  handshake.cancel();
  EXPECT_EQ(drag_wait(drag, second, DragJob{nullptr, newer.paths, newer.temporary}, [](DragJob) {}, clock.clock()),
            WaitEnd::cancelled);
  EXPECT_FALSE(fs::exists(*newer.temporary));
  EXPECT_EQ(handshake.state(), DragHandshake::State::idle);
}

}  // namespace
}  // namespace zv
