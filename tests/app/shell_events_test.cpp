/*
 * Feeds tray and window events to the shell's handlers and checks what the fake windows and the
 * captured page events record. AppState carries the show, drag and quit state from one call to the
 * next, so the order of events within a test decides the outcome. The close and quit tests also
 * cover the choice between hiding a window, closing it and ending the program, which depends on
 * the window's label and on whether a tray host exists.
 */
#include "app/shell_events.h"

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"

#include "app/quit_reopen.h"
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
    // Left set, this flag would swallow the first show a test asks for.
    state_.show.skip_next_show.store(false);
    state_.drag.drop_hover_active.store(false);
    // Left set, this flag would keep every drop event in a test from being reported.
    state_.drag.drag_out_active.store(false);
  }
  FakeShell shell_;
  zv::testing::ScopedFakeEvents events_;
  AppState state_;
};

TEST_F(ShellEventsTest, LeftClickShowsEvenWhenInFront) {
  auto main = shell_.add("main", /*visible=*/true);
  // Visible and focused is the state in which "open" has nothing to do, while a left click shows
  // the window all the same.
  main->focused = true;
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::left_click, ""});
  EXPECT_EQ(main->shows, 1);
  // "open" in the same situation does nothing at all.
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "open"});
  EXPECT_EQ(main->shows, 1);
  // Only the one show's opening animation was sent.
  EXPECT_EQ(events_->events().size(), 1u);
  // Together with the total of one above, this proves that "open" sent no event of its own.
  EXPECT_EQ(events_->named("show-anim").size(), 1u);
}

TEST_F(ShellEventsTest, OpenAndSettings) {
  auto main = shell_.add("main");
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "open"});
  EXPECT_EQ(main->shows, 1);
  main->focused = true;
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "settings"});  // visible and focused now
  EXPECT_EQ(main->shows, 1);
  // The settings event goes out even though the window was already in front and was not shown
  // again.
  ASSERT_EQ(events_->named("tray-settings").size(), 1u);
  EXPECT_TRUE(events_->named("tray-settings")[0].payload.is_null());
  main->focused.reset();  // a failed focus query: shown again
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "settings"});
  EXPECT_EQ(main->shows, 2);
  // Menu ids are matched by exact case, so "Open" is unknown, and a right click asks for nothing
  // here; the count stays at 2.
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "Open"});
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::right_click, ""});
  EXPECT_EQ(main->shows, 2);
}

TEST_F(ShellEventsTest, NoMainWindowMeansNothing) {
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::menu_item, "settings"});
  tray_event_handler(state_, shell_, TrayEvent{TrayEventKind::left_click, ""});
  // Not even the settings event is sent, as there is no main window to receive it.
  EXPECT_TRUE(events_->events().empty());
}

TEST_F(ShellEventsTest, CloseHidesExceptTheSubtitleEditor) {
  auto main = shell_.add("main", true);
  auto editor = shell_.add("subs_editor_2", true);
  // The last field is prevent_close. It starts false, and the handler sets it to keep the window
  // from being destroyed.
  WindowEvent close{WindowEventKind::close_requested, {}, false};
  window_event_handler(state_, shell_, *main, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_EQ(main->hides, 1);
  WindowEvent close2{WindowEventKind::close_requested, {}, false};
  window_event_handler(state_, shell_, *editor, close2);
  // Left false, so the editor really closes; its label only has to begin with "subs_editor".
  EXPECT_FALSE(close2.prevent_close);
  EXPECT_EQ(editor->hides, 0);
}

TEST(CloseAction, QuitsOnlyForTheMainWindowWithoutATrayHost) {
  struct Case {
    const char* label;
    bool tray_host;
    CloseAction action;
  };
  // "main" must match exactly, so "Main" and "main2" just hide, whereas "subs_editor" matches as a
  // prefix and "subs_edito" falls short of it. The tray host matters for "main" alone: without
  // one, a hidden main window could not be brought back from the tray.
  const Case cases[] = {
      {"main", true, CloseAction::hide},
      {"main", false, CloseAction::quit},
      {"quick", true, CloseAction::hide},
      {"quick", false, CloseAction::hide},
      {"Main", false, CloseAction::hide},
      {"main2", false, CloseAction::hide},
      {"subs_editor", true, CloseAction::close},
      {"subs_editor_2", false, CloseAction::close},
      {"subs_edito", false, CloseAction::hide},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(close_action(c.label, c.tray_host), c.action) << c.label << " tray host " << c.tray_host;
  }
}

// Each way to quit hides every window, removes the tray icon and starts the quit thread once; a
// second request of any kind while it runs does nothing more. The thread's work is kept, not run:
// it would end the test's process.
TEST(QuitProgram, EveryWayStartsOneQuit) {
  using Ask = std::function<void(AppState&, FakeShell&)>;
  const auto close_main = [](AppState& state, FakeShell& shell) {
    WindowEvent close{WindowEventKind::close_requested, {}, false};
    window_event_handler(state, shell, *shell.shell_window("main"), close);
    EXPECT_TRUE(close.prevent_close);  // the windows stay built until the process ends
  };
  const auto tray_quit = [](AppState& state, FakeShell& shell) {
    tray_event_handler(state, shell, TrayEvent{TrayEventKind::menu_item, "quit"});
  };
  const auto quit_request = [](AppState& state, FakeShell& shell) { quit_program(state, shell); };  // keys, signals
  const std::pair<const char*, Ask> ways[] = {
      {"closing the main window without a tray host", close_main},
      {"the tray's quit", tray_quit},
      {"a quit request", quit_request},
  };
  for (const auto& [name, first] : ways) {
    SCOPED_TRACE(name);
    zv::testing::ScopedFakeEvents events;
    FakeShell shell;
    // With a tray host, closing the main window would only hide it and the first way would start
    // no quit.
    shell.tray_host = false;
    auto main = shell.add("main", true);
    auto quick = shell.add("quick", true);
    // Built afresh for each way, so a quit begun in the previous round does not count as already
    // running in this one.
    AppState state;
    std::vector<std::function<void()>> started;
    // Keeps the work in a list, whose size is then the number of quits started.
    state.quit.launch = [&](std::function<void()> work) { started.push_back(std::move(work)); };
    first(state, shell);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(main->hides, 1);
    EXPECT_EQ(quick->hides, 1);
    EXPECT_EQ(shell.tray_removed.load(), 1);
    // Asks again in all three ways, the first one included: four requests in each round, yet one
    // launch, one tray removal and one hide per window.
    for (const auto& [again_name, again] : ways) again(state, shell);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(shell.tray_removed.load(), 1);
    EXPECT_EQ(main->hides, 1);
  }
}

TEST_F(ShellEventsTest, DropSequences) {
  auto main = shell_.add("main", true);
  const auto send = [&](WindowEventKind k, std::vector<std::string> paths = {}) {
    WindowEvent e{k, std::move(paths), false};
    window_event_handler(state_, shell_, *main, e);
  };
  // Joins the kinds of all drop events so far, each followed by a comma, so one string checks both
  // order and number.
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
  // The drop before this one ended the hover, so this second drop has none before it and is not
  // reported.
  send(WindowEventKind::drop_dropped, {"/a.wav"});
  EXPECT_EQ(kinds(), "hover,hover,drop,");
  EXPECT_EQ(json::to_json_text(events_->named("zv-drop")[2].payload), R"({"kind":"drop","paths":["/a.wav","/b.wav"]})");
  send(WindowEventKind::drop_hovered, {"/c"});
  send(WindowEventKind::drop_cancelled, {"/c"});
  // The event carried "/c", but a cancel is reported with an empty list of paths.
  EXPECT_EQ(json::to_json_text(events_->named("zv-drop").back().payload), R"({"kind":"cancel","paths":[]})");
  // While our own drag out runs, nothing is reported.
  state_.drag.drag_out_active.store(true);
  send(WindowEventKind::drop_hovered, {"/x"});
  send(WindowEventKind::drop_dropped, {"/x"});
  // Three events from the first sequence plus this hover and cancel make five; the two sent during
  // the drag out add none.
  EXPECT_EQ(events_->named("zv-drop").size(), 5u);
}

TEST_F(ShellEventsTest, FirstShowAfterAutostartIsSwallowed) {
  auto main = shell_.add("main");
  state_.show.skip_next_show.store(true);
  state_.show.main_window_shown.store(false);
  show_at_mouse(state_.show, *main, ShowAt::cursor);
  EXPECT_EQ(main->shows, 0);
  // The swallowed call still marks the main window as shown and uses up the skip, so the next call
  // shows it.
  EXPECT_TRUE(state_.show.main_window_shown.load());
  show_at_mouse(state_.show, *main, ShowAt::cursor);
  EXPECT_EQ(main->shows, 1);
}

}  // namespace
}  // namespace zv
