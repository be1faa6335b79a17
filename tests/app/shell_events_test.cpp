#include "app/shell_events.h"

#include <gtest/gtest.h>

#include "app/app_state.h"

#include "app/window_show.h"
#include "tests/support/fake_events.h"
#include "tests/support/fake_shell.h"

namespace zv {
namespace {

using platform::TrayEvent;
using platform::TrayEventKind;
using platform::WindowEvent;
using platform::WindowEventKind;
using zv::testing::FakeShell;

class ShellEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.show.skip_next_show.store(false);
    state_.drag.drop_hover_active.store(false);
    state_.drag.drag_out_active.store(false);
  }
  FakeShell shell_;
  zv::testing::ScopedFakeEvents events_;
  AppState state_;
};

TEST_F(ShellEventsTest, LeftClickShowsEvenWhenInFront) {
  auto main = shell_.add("main", /*visible=*/true);
  main->focused = true;
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::left_click, ""});
  EXPECT_EQ(main->shows, 1);
  // "open" in the same situation does nothing at all.
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "open"});
  EXPECT_EQ(main->shows, 1);
  // Only the one show's opening animation was sent.
  EXPECT_EQ(events_->events().size(), 1u);
  EXPECT_EQ(events_->named("show-anim").size(), 1u);
}

TEST_F(ShellEventsTest, OpenAndSettings) {
  auto main = shell_.add("main");
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "open"});
  EXPECT_EQ(main->shows, 1);
  main->focused = true;
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "settings"});  // visible and focused now
  EXPECT_EQ(main->shows, 1);
  ASSERT_EQ(events_->named("tray-settings").size(), 1u);
  EXPECT_TRUE(events_->named("tray-settings")[0].payload.is_null());
  main->focused.reset();  // a failed focus query: shown again
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "settings"});
  EXPECT_EQ(main->shows, 2);
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "Open"});
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::right_click, ""});
  EXPECT_EQ(main->shows, 2);
}

TEST_F(ShellEventsTest, NoMainWindowMeansNothing) {
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "settings"});
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::left_click, ""});
  EXPECT_TRUE(events_->events().empty());
}

TEST_F(ShellEventsTest, CloseHidesExceptTheSubtitleEditor) {
  auto main = shell_.add("main", true);
  auto editor = shell_.add("subs_editor_2", true);
  WindowEvent close{WindowEventKind::close_requested, {}, false};
  window_event_handler(state_, shell_, *main, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_EQ(main->hides, 1);
  WindowEvent close2{WindowEventKind::close_requested, {}, false};
  window_event_handler(state_, shell_, *editor, close2);
  EXPECT_FALSE(close2.prevent_close);
  EXPECT_EQ(editor->hides, 0);
}

TEST_F(ShellEventsTest, DropSequences) {
  auto main = shell_.add("main", true);
  const auto send = [&](WindowEventKind k, std::vector<std::string> paths = {}) {
    WindowEvent e{k, std::move(paths), false};
    window_event_handler(state_, shell_, *main, e);
  };
  const auto kinds = [&] {
    std::string out;
    for (const auto& e : events_->named("zv-drop")) out += e.payload["kind"].get<std::string>() + ",";
    return out;
  };
  send(WindowEventKind::drop_dropped, {"/a.wav"});  // no hover before it
  send(WindowEventKind::drop_hovered, {});          // empty: not reported, nor the drop after it
  send(WindowEventKind::drop_dropped, {});
  EXPECT_EQ(kinds(), "");
  send(WindowEventKind::drop_hovered, {"/a.wav"});
  send(WindowEventKind::drop_hovered, {"/a.wav", "/b.wav"});
  send(WindowEventKind::drop_dropped, {"/a.wav", "/b.wav"});
  send(WindowEventKind::drop_dropped, {"/a.wav"});
  EXPECT_EQ(kinds(), "hover,hover,drop,");
  EXPECT_EQ(json::to_json_text(events_->named("zv-drop")[2].payload), R"({"kind":"drop","paths":["/a.wav","/b.wav"]})");
  send(WindowEventKind::drop_hovered, {"/c"});
  send(WindowEventKind::drop_cancelled, {"/c"});
  EXPECT_EQ(json::to_json_text(events_->named("zv-drop").back().payload), R"({"kind":"cancel","paths":[]})");
  // While our own drag out runs, nothing is reported.
  state_.drag.drag_out_active.store(true);
  send(WindowEventKind::drop_hovered, {"/x"});
  send(WindowEventKind::drop_dropped, {"/x"});
  EXPECT_EQ(events_->named("zv-drop").size(), 5u);
}

TEST_F(ShellEventsTest, FirstShowAfterAutostartIsSwallowed) {
  auto main = shell_.add("main");
  state_.show.skip_next_show.store(true);
  state_.show.main_window_shown.store(false);
  show_at_mouse(state_.show, *main, ShowAt::cursor);
  EXPECT_EQ(main->shows, 0);
  EXPECT_TRUE(state_.show.main_window_shown.load());
  show_at_mouse(state_.show, *main, ShowAt::cursor);
  EXPECT_EQ(main->shows, 1);
}

}  // namespace
}  // namespace zv
