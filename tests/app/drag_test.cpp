#include "app/drag.h"

#include <gtest/gtest.h>

#include "app/app_state.h"

#include <fstream>
#include <optional>

#include "tests/app/placing_shell.h"
#include "tests/support/fake_events.h"
#include "tests/support/scratch_dir.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that moves only when the waiting loop sleeps, with actions due at given times.
class FakeClock {
 public:
  void at(std::chrono::milliseconds when, std::function<void()> action) { due_.push_back({when, std::move(action)}); }
  WaitClock clock() {
    return {[this] { return Clock::time_point(now_); },
            [this](std::chrono::milliseconds d) {
              now_ += d;
              ++sleeps;
              for (auto& [when, action] : due_) {
                if (action && now_ >= when) std::exchange(action, nullptr)();
              }
            }};
  }
  std::chrono::milliseconds now_{0};
  int sleeps = 0;

 private:
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due_;
};

class DragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.drag.drag_out_active.store(false);
    window_ = shell_.add_placing("main");
    temp_ = scratch_.path() / "cut.wav";
    std::ofstream(temp_) << "RIFF";
  }
  DragJob job() { return DragJob{window_, {"/sounds/boom.wav"}, temp_}; }
  WaitEnd wait(std::uint64_t generation, FakeClock& clock) {
    return drag_wait(state_.drag, generation, job(), [this](DragJob j) { started_.push_back(std::move(j)); }, clock.clock());
  }

  testing::ScratchDir scratch_;
  testing::ScopedFakeEvents events_;
  testing::PlacingShell shell_;
  std::shared_ptr<testing::PlacingWindow> window_;
  std::filesystem::path temp_;
  std::vector<DragJob> started_;
  AppState state_;
  DragHandshake& h_ = state_.drag.handshake;
};

TEST_F(DragTest, ConfirmWithinNineSecondsStartsOneNativeDrag) {
  for (const auto when : {30ms, 9990ms}) {
    SCOPED_TRACE(when.count());
    started_.clear();
    shell_.drags.clear();
    FakeClock clock;
    const auto generation = h_.prepare();
    clock.at(when, [this] { h_.confirm(); });
    EXPECT_EQ(wait(generation, clock), WaitEnd::started);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_TRUE(state_.drag.drag_out_active.load());
    EXPECT_EQ(h_.state(), DragHandshake::State::idle);
    start_native_drag(state_.drag, shell_, started_[0]);
    ASSERT_EQ(shell_.drags.size(), 1u);
    EXPECT_EQ(shell_.drags[0].window, "main");
    EXPECT_EQ(shell_.drags[0].paths, std::vector<std::string>{"/sounds/boom.wav"});
  }
  // A drop: the copy stays, the page hears dropped true.
  shell_.drags[0].done(true);
  EXPECT_FALSE(state_.drag.drag_out_active.load());
  EXPECT_GT(state_.drag.last_drag_end_ms.load(), 0u);
  EXPECT_TRUE(std::filesystem::exists(temp_));
  const auto done = events_->named("zv-drag-done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(json::to_json_text(done[0].payload), R"({"dropped":true})");
}

TEST_F(DragTest, NoConfirmGivesUpDeletesTheCopyAndGoesIdle) {
  FakeClock clock;
  const auto generation = h_.prepare();
  clock.at(10s, [this] { h_.confirm(); });  // too late: more than 9 whole seconds
  EXPECT_EQ(wait(generation, clock), WaitEnd::timed_out);
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(std::filesystem::exists(temp_));
  EXPECT_EQ(h_.state(), DragHandshake::State::idle);
  EXPECT_FALSE(state_.drag.drag_out_active.load());
  EXPECT_GE(clock.now_, 10s);
  EXPECT_TRUE(events_->named("zv-drag-done").empty());
}

TEST_F(DragTest, CancelStopsTheWait) {
  FakeClock clock;
  const auto generation = h_.prepare();
  clock.at(200ms, [this] { h_.cancel(); });
  EXPECT_EQ(wait(generation, clock), WaitEnd::cancelled);
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(std::filesystem::exists(temp_));
  EXPECT_EQ(h_.state(), DragHandshake::State::idle);
  EXPECT_TRUE(events_->named("zv-drag-done").empty());
}

TEST_F(DragTest, ANewerDragSupersedesTheOlder) {
  FakeClock clock;
  const auto first = h_.prepare();
  const auto second = h_.prepare();
  h_.confirm();
  EXPECT_EQ(wait(first, clock), WaitEnd::superseded);
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(h_.state(), DragHandshake::State::confirmed);  // the older thread leaves the newer drag alone
  EXPECT_EQ(wait(second, clock), WaitEnd::started);
  EXPECT_EQ(started_.size(), 1u);
}

TEST_F(DragTest, APrepareAndConfirmBetweenTwoLooksNeverStartsTheOldDrag) {
  FakeClock clock;
  const auto first = h_.prepare();
  std::uint64_t second = 0;
  // While the first thread sleeps, a new press is prepared and confirmed at once.
  clock.at(50ms, [&] {
    second = h_.prepare();
    h_.confirm();
  });
  EXPECT_EQ(wait(first, clock), WaitEnd::superseded);
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(h_.state(), DragHandshake::State::confirmed);
  EXPECT_EQ(h_.generation(), second);
  // And an old thread ending late does not reset the newer drag's state.
  const auto third = h_.prepare();
  h_.finish(second);
  EXPECT_EQ(h_.state(), DragHandshake::State::pending);
  h_.finish(third);
  EXPECT_EQ(h_.state(), DragHandshake::State::idle);
}

TEST_F(DragTest, ConfirmAndCancelTransitions) {
  h_.confirm();
  EXPECT_EQ(h_.state(), DragHandshake::State::idle);
  h_.cancel();
  EXPECT_EQ(h_.state(), DragHandshake::State::cancelled);
  h_.confirm();
  EXPECT_EQ(h_.state(), DragHandshake::State::cancelled);
  h_.prepare();
  h_.confirm();
  EXPECT_EQ(h_.state(), DragHandshake::State::confirmed);
  h_.cancel();
  EXPECT_EQ(h_.state(), DragHandshake::State::cancelled);
}

TEST_F(DragTest, ARefusedStartIsReportedAsNotDropped) {
  shell_.drag_refusal = "no pointer grab";
  state_.drag.drag_out_active.store(true);
  const auto before = state_.drag.last_drag_end_ms.load();
  ::testing::internal::CaptureStdout();
  start_native_drag(state_.drag, shell_, job());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), ">>> DRAG ERROR: no pointer grab\n");
  EXPECT_FALSE(state_.drag.drag_out_active.load());
  EXPECT_FALSE(std::filesystem::exists(temp_));
  EXPECT_EQ(state_.drag.last_drag_end_ms.load(), before);
  EXPECT_EQ(json::to_json_text(events_->named("zv-drag-done").at(0).payload), R"({"dropped":false})");
}

TEST_F(DragTest, ACancelledNativeDragDeletesTheCopy) {
  start_native_drag(state_.drag, shell_, job());
  ASSERT_EQ(shell_.drags.size(), 1u);
  shell_.drags[0].done(false);
  EXPECT_FALSE(std::filesystem::exists(temp_));
  EXPECT_EQ(json::to_json_text(events_->named("zv-drag-done").at(0).payload), R"({"dropped":false})");
}

TEST_F(DragTest, PrepareStartsAWaiterThatMakesTheFilesWithThePluggedMaker) {
  std::vector<std::function<void()>> waiters;
  std::optional<DragRequest> seen;
  state_.drag.launch_waiter = ([&](std::function<void()> body) { waiters.push_back(std::move(body)); });
  state_.drag.make_files = ([&](const DragRequest& r) {
    seen = r;
    return DragFiles{{temp_.string()}, temp_};
  });
  const std::filesystem::path source = scratch_.path() / "long.wav";
  std::ofstream(source) << "RIFF";
  const auto before = state_.drag.handshake.generation();
  prepare_drag_sequence(state_.drag, shell_, window_, DragRequest{source.string(), 1.5, 2.0, "Удар"});
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::pending);
  EXPECT_EQ(state_.drag.handshake.generation(), before + 1);
  EXPECT_FALSE(seen);  // not on the calling thread
  ASSERT_EQ(waiters.size(), 1u);
  state_.drag.handshake.confirm();
  waiters[0]();  // makes the files, then finds the confirm at its first look
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->path, source.string());
  EXPECT_EQ(seen->crop_duration, 2.0);
  ASSERT_EQ(shell_.drags.size(), 1u);
  EXPECT_EQ(shell_.drags[0].paths, std::vector<std::string>{temp_.string()});
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::idle);
  shell_.drags[0].done(true);
  state_.drag.make_files = (nullptr);
  state_.drag.launch_waiter = (nullptr);
}

TEST_F(DragTest, AMissingSourceChangesNothing) {
  std::vector<std::function<void()>> waiters;
  state_.drag.launch_waiter = ([&](std::function<void()> body) { waiters.push_back(std::move(body)); });
  const auto before = state_.drag.handshake.generation();
  const auto state = state_.drag.handshake.state();
  prepare_drag_sequence(state_.drag, shell_, window_, DragRequest{(scratch_.path() / "gone.wav").string(), {}, {}, {}});
  EXPECT_EQ(state_.drag.handshake.generation(), before);
  EXPECT_EQ(state_.drag.handshake.state(), state);
  EXPECT_TRUE(waiters.empty());
  state_.drag.launch_waiter = (nullptr);
}

// The crop is cut on the waiter's thread, after prepare_drag_sequence has answered, so the page's
// confirm and a newer prepare can both arrive while the file is half made. Neither may drag it:
// the confirmed drag carries the finished crop, and a superseded one deletes only its own.
TEST_F(DragTest, WhileTheCropIsCutNeitherAConfirmNorANewerDragSeesItHalfMade) {
  const std::filesystem::path source = scratch_.path() / "long.wav";
  std::ofstream(source) << "RIFF";
  std::vector<std::function<void()>> waiters;
  state_.drag.launch_waiter = [&](std::function<void()> body) { waiters.push_back(std::move(body)); };
  int cuts = 0;
  std::function<void()> during_cut;
  state_.drag.make_files = [&](const DragRequest&) {
    const std::filesystem::path crop = scratch_.path() / ("crop" + std::to_string(++cuts) + ".wav");
    std::ofstream(crop) << "RI";  // half made, as the reserved name is while a cut runs
    if (auto now = std::exchange(during_cut, nullptr)) now();
    std::ofstream(crop, std::ios::app) << "FF whole";
    return DragFiles{{crop.string()}, crop};
  };
  // A native drag records what its file held when it began.
  std::vector<std::string> dragged;
  auto record = [&] {
    for (const auto& d : shell_.drags) dragged.push_back(zv::testing::read_text(d.paths.at(0)));
  };

  // The confirm arrives in the middle of the cut.
  prepare_drag_sequence(state_.drag, shell_, window_, DragRequest{source.string(), 0.0, 1.0, {}});
  during_cut = [&] { state_.drag.handshake.confirm(); };
  waiters.at(0)();
  record();
  EXPECT_EQ(dragged, std::vector<std::string>{"RIFF whole"});
  shell_.drags.at(0).done(true);
  shell_.drags.clear();
  dragged.clear();

  // A newer drag is prepared, and confirmed, in the middle of the older one's cut.
  prepare_drag_sequence(state_.drag, shell_, window_, DragRequest{source.string(), 0.0, 1.0, {}});
  during_cut = [&] {
    prepare_drag_sequence(state_.drag, shell_, window_, DragRequest{source.string(), 2.0, 1.0, {}});
    state_.drag.handshake.confirm();
  };
  waiters.at(1)();  // the older waiter finishes its cut, finds itself superseded, deletes its crop
  EXPECT_TRUE(shell_.drags.empty());
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "crop2.wav"));
  waiters.at(2)();  // the newer one cuts its own and drags it
  record();
  EXPECT_EQ(dragged, std::vector<std::string>{"RIFF whole"});
  EXPECT_EQ(shell_.drags.at(0).paths, std::vector<std::string>{(scratch_.path() / "crop3.wav").string()});
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::idle);
  shell_.drags.at(0).done(true);
}

}  // namespace
}  // namespace zv
