/*
 * Calls the show, hotkey and focus functions directly on a fake shell with two windows and checks
 * what they leave behind: sizes, positions, raises, events and usage records. The shared show
 * state links the calls: a show takes its reason and the first-show flags from there, and the
 * saved application waits there until the focus is handed back. The drag state matters only for
 * sending the main window back. The state and the usage queue must be reset before each test,
 * because their contents change what the next show does.
 */
#include "app/window_show.h"

#include <gtest/gtest.h>

#include "app/app_state.h"

#include "app/drag.h"
#include "app/hotkeys.h"
#include "core/settings_store.h"
#include "core/usage_events.h"
#include "tests/app/placing_shell.h"
#include "tests/support/fake_events.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

using testing::PlacingWindow;

class WindowShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.show.skip_next_show.store(false);
    state_.show.reason.store(placement::ShowReason::none);
    state_.show.first_show_done.store(false);
    state_.show.first_size_done.store(false);
    state_.show.saved_app_pid.store(0);
    state_.show.saved_app_window.store(0);
    // The usage queue is read through a free function, not through the fixture, so events left by
    // an earlier test would otherwise turn up in usage().
    final_usage_flush();
    main_ = shell_.add_placing("main");
    quick_ = shell_.add_placing("quick");
    for (auto* w : {main_.get(), quick_.get()}) {
      w->monitor_list = {{0, 0, 1440, 900, 1}};
      w->own_monitor = w->monitor_list[0];
      w->cursor = platform::ScreenPoint{720, 450};
    }
    quick_->inner().size = platform::PhysicalSize{300, 400};
  }

  std::vector<std::string> usage() const {
    std::vector<std::string> out;
    for (const auto& e : queued_usage_events()) out.push_back(e.name + ":" + e.detail);
    return out;
  }

  testing::TempHome home_;
  testing::ScopedFakeEvents events_;
  testing::PlacingShell shell_;
  std::shared_ptr<PlacingWindow> main_, quick_;
  AppState state_;
};

TEST_F(WindowShowTest, FirstShowPlacesAndRecordsStart) {
  update_config([](Config& c) {
    c.win_w = 1200;
    c.win_h = 150;
  });
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  EXPECT_EQ(main_->min_sizes, (std::vector<std::pair<double, double>>{{1336, 829}}));
  EXPECT_TRUE(main_->inner().logical_sizes.empty());  // already 1336 x 829
  // The saved height of 150 is too small to be used, so the size is 1336 x 829. Centred on the
  // cursor, x is 720 - 668 = 52; y would be 450 - 414.5 = 35.5 and is raised to 48, 10 points
  // below the 38-point top strip.
  EXPECT_EQ(main_->positions, (std::vector<std::pair<double, double>>{{52, 48}}));
  EXPECT_EQ(main_->raises, std::vector<bool>{true});
  EXPECT_EQ(usage(), std::vector<std::string>{"window_open:start"});
  const auto anim = events_->named("show-anim");
  ASSERT_EQ(anim.size(), 1u);
  EXPECT_EQ(anim[0].target, "main");
  // The cursor relative to the placed window: 720 - 52 = 668 and 450 - 48 = 402.
  EXPECT_EQ(json::to_json_text(anim[0].payload), R"({"x":668.0,"y":402.0})");
}

TEST_F(WindowShowTest, AutostartSwallowsTheFirstShowThenTheTrayShows) {
  state_.show.skip_next_show.store(true);
  state_.show.main_window_shown.store(false);
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  // The swallowed show still marks the main window as shown, though nothing was placed, raised,
  // recorded or animated. It also uses up the skip flag, so the next call goes through.
  EXPECT_TRUE(state_.show.main_window_shown.load());
  EXPECT_EQ(main_->shows, 0);
  EXPECT_TRUE(main_->positions.empty());
  EXPECT_TRUE(usage().empty());
  EXPECT_TRUE(events_->named("show-anim").empty());
  state_.show.reason.store(placement::ShowReason::tray);
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  EXPECT_EQ(main_->shows, 1);
  EXPECT_EQ(usage(), std::vector<std::string>{"window_open:tray"});
}

TEST_F(WindowShowTest, RepeatedShowsRecordOnlyWithAReason) {
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  show_at_mouse(state_.show, *main_, ShowAt::cursor);  // visible now, no reason
  state_.show.reason.store(placement::ShowReason::hotkey);
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  main_->inner().visible = false;
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  EXPECT_EQ(usage(), (std::vector<std::string>{"window_open:start", "window_open:hotkey", "window_open:other"}));
  // A show consumes its reason. Were hotkey still stored, the fourth call would have recorded it
  // again instead of other.
  EXPECT_EQ(state_.show.reason.load(), placement::ShowReason::none);
}

TEST_F(WindowShowTest, NoCursorStillRaisesAndAnimatesFromZero) {
  main_->cursor.reset();
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  EXPECT_TRUE(main_->positions.empty());
  EXPECT_TRUE(main_->min_sizes.empty());
  EXPECT_EQ(main_->shows, 1);
  EXPECT_EQ(json::to_json_text(events_->named("show-anim").at(0).payload), R"({"x":0.0,"y":0.0})");
}

TEST_F(WindowShowTest, CentringBySettingOrMode) {
  update_config([](Config& c) { c.center_on_screen = true; });
  show_at_mouse(state_.show, *main_, ShowAt::cursor);
  // Centred on the 1440 x 862 work area below the strip: (1440 - 1336) / 2 = 52 and 38 + (862 -
  // 829) / 2 = 54.5.
  EXPECT_EQ(main_->positions.back(), (std::pair<double, double>{52, 54.5}));
  update_config([](Config& c) { c.center_on_screen = false; });
  // In this corner, placement at the cursor would clamp to 10, 48, so the expected position can
  // come only from the centre mode.
  main_->cursor = platform::ScreenPoint{0, 0};
  show_at_mouse(state_.show, *main_, ShowAt::centre);
  EXPECT_EQ(main_->positions.back(), (std::pair<double, double>{52, 54.5}));
}

TEST_F(WindowShowTest, MainHotkeyToggles) {
  main_->inner().visible = true;
  main_->focused = true;
  main_hotkey_handler(state_.show, shell_);
  EXPECT_EQ(main_->hides, 1);
  EXPECT_EQ(main_->shows, 0);
  // Visible but another window has the keyboard: shown at the cursor instead.
  main_->inner().visible = true;
  main_->focused = false;
  main_hotkey_handler(state_.show, shell_);
  EXPECT_EQ(main_->shows, 1);
  // The single record belongs to the second press; the press that hid the window recorded nothing.
  EXPECT_EQ(usage(), std::vector<std::string>{"window_open:hotkey"});
}

TEST_F(WindowShowTest, QuickHotkeyPlacesBesideTheCursorAndRemembersTheFront) {
  shell_.front = {4242, 77};
  quick_->cursor = platform::ScreenPoint{1430, 890};
  quick_hotkey_handler(state_.show, shell_);
  // The panel is held 8 points inside the bottom-right corner: 1440 - 300 - 8 = 1132 and 900 - 400
  // - 8 = 492.
  EXPECT_EQ(quick_->positions, (std::vector<std::pair<double, double>>{{1132, 492}}));
  EXPECT_EQ(quick_->raises, std::vector<bool>{false});
  EXPECT_EQ(state_.show.saved_app_pid.load(), 4242);
  EXPECT_EQ(events_->named("quick-open").size(), 1u);
  // Visible and focused: the next press hides it.
  quick_hotkey_handler(state_.show, shell_);
  EXPECT_EQ(quick_->hides, 1);
  // A size that cannot be read counts as 300 x 226.
  quick_->inner().size.reset();
  quick_->cursor = platform::ScreenPoint{500, 500};
  quick_->inner().visible = false;
  quick_hotkey_handler(state_.show, shell_);
  EXPECT_EQ(quick_->positions.back(), (std::pair<double, double>{474, 476}));
}

TEST_F(WindowShowTest, FocusGoesBackToTheSavedApplication) {
  shell_.front = {99, 5};
  remember_frontmost_app(state_.show, shell_);
  yield_focus_to_app(state_.show, shell_, false);
  ASSERT_EQ(shell_.activated.size(), 1u);
  EXPECT_EQ(shell_.activated[0].window_id, 5u);
  // Handing the focus back clears the saved pid, so the same application is not activated a second
  // time.
  EXPECT_EQ(state_.show.saved_app_pid.load(), 0);
  EXPECT_EQ(shell_.hidden_app, 0);
  // Nothing saved: with the main window visible nothing changes, else the program steps back.
  yield_focus_to_app(state_.show, shell_, true);
  EXPECT_EQ(shell_.hidden_app, 0);
  yield_focus_to_app(state_.show, shell_, false);
  EXPECT_EQ(shell_.hidden_app, 1);
  // Not active at all: nothing to give back.
  shell_.active = false;
  yield_focus_to_app(state_.show, shell_, false);
  EXPECT_EQ(shell_.hidden_app, 1);
  EXPECT_EQ(shell_.activated.size(), 1u);
}

TEST_F(WindowShowTest, MainWindowLevelsAndSendingBack) {
  const std::uint64_t now = 10'000'000;
  shell_.active = true;  // the keyboard moved to the quick panel
  window_focus_changed(state_.drag, shell_, *main_, false, now);
  EXPECT_EQ(main_->floating_changes, std::vector<bool>{false});
  EXPECT_EQ(main_->sent_back, 0);
  shell_.active = false;
  window_focus_changed(state_.drag, shell_, *main_, false, now);
  EXPECT_EQ(main_->sent_back, 1);
  // Within 1.5 s after a drag ended, or with a clock before it: dropped to level 0 only.
  state_.drag.last_drag_end_ms.store(now - 1000);
  // The event comes from the quick panel, yet it is the main window that is sent back or left in
  // place.
  window_focus_changed(state_.drag, shell_, *quick_, false, now);
  state_.drag.last_drag_end_ms.store(now + 5);
  window_focus_changed(state_.drag, shell_, *quick_, false, now);
  EXPECT_EQ(main_->sent_back, 1);
  // Exactly 1500 ms is already outside the waiting time, so the window goes back again.
  state_.drag.last_drag_end_ms.store(now - 1500);
  window_focus_changed(state_.drag, shell_, *quick_, false, now);
  EXPECT_EQ(main_->sent_back, 2);
  // A drag pending in the handshake keeps it in place too.
  state_.drag.handshake.prepare();
  // The last drag end is still 1500 ms ago, so only the pending handshake holds the window here.
  window_focus_changed(state_.drag, shell_, *quick_, false, now);
  EXPECT_EQ(main_->sent_back, 2);
  state_.drag.handshake.finish(state_.drag.handshake.generation());
  state_.drag.last_drag_end_ms.store(0);
}

TEST_F(WindowShowTest, CursorInWindowMayGoNegative) {
  main_->inner_at = platform::PhysicalPoint{1600, 200};
  main_->inner().scale = 2.0;
  main_->cursor = platform::ScreenPoint{700, 150};
  // The window origin is divided by the scale before the subtraction: 700 - 1600 / 2 = -100 and
  // 150 - 200 / 2 = 50.
  EXPECT_EQ(cursor_in_window(*main_), (std::pair<double, double>{-100, 50}));
  main_->inner().scale.reset();
  EXPECT_FALSE(cursor_in_window(*main_));
}

}  // namespace
}  // namespace zv
