/*
 * Sends the window, tray, shortcut and drag commands by name through a dispatcher and compares the
 * JSON text of each answer. A call carries its arguments and a calling window; the reply comes
 * back through a promise, and the test then reads the fake shell and windows, the stored settings
 * or the shared state to see what the command did. The shell has to be hooked into the app and the
 * commands registered before the first call, which the fixture's constructor does.
 */
#include "app/window_commands.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/commands.h"

#include <fstream>
#include <future>

#include "commands/dispatcher.h"
#include "app/drag.h"
#include "app/ui_language.h"
#include "core/data_dirs.h"
#include "core/runtime.h"
#include "core/settings_store.h"
#include "app/window_show.h"
#include "tests/app/placing_shell.h"
#include "tests/support/fake_events.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// The window commands as the pages reach them: through the dispatcher, from a calling window.
class WindowCommandsTest : public ::testing::Test {
 protected:
  WindowCommandsTest() : dispatcher_(app_, runtime_, {.check_replies = true}) {
    app_.windows = &shell_;
    register_app_commands(dispatcher_, state_);
    main_ = shell_.add_placing("main");
    quick_ = shell_.add_placing("quick");
    state_.show.skip_next_show.store(false);
  }

  std::pair<bool, json::Value> call(std::string name, std::string_view args_json = "{}",
                                    std::shared_ptr<platform::Window> from = nullptr) {
    // The reply handler shares ownership of the promise, so an answer that comes after the
    // ten-second wait has run out still finds a promise to fill.
    auto promise = std::make_shared<std::promise<std::pair<bool, json::Value>>>();
    auto answer = promise->get_future();
    commands::ReplyHandle reply([promise](bool ok, json::Value v) { promise->set_value({ok, std::move(v)}); });
    dispatcher_.invoke(commands::Call{std::move(name), json::parse_json(args_json).value(),
                                      from ? from : main_, std::move(reply)});
    if (answer.wait_for(10s) != std::future_status::ready) return {false, "<no answer>"};
    return answer.get();
  }
  // A success is the bare JSON, so a string keeps its quotes; a failure gets a leading "error ". A
  // timeout in call() counts as a failure, so it shows up as a text mismatch instead of a hang.
  std::string reply_text(std::string name, std::string_view args = "{}", std::shared_ptr<platform::Window> from = nullptr) {
    auto [ok, v] = call(std::move(name), args, std::move(from));
    return (ok ? "" : "error ") + json::to_json_text(v);
  }

  testing::TempHome home_;
  testing::ScopedFakeEvents events_;
  testing::PlacingShell shell_;
  commands::App app_;
  Runtime runtime_{1, 2};
  commands::Dispatcher dispatcher_;
  std::shared_ptr<testing::PlacingWindow> main_, quick_;
  AppState state_;
};

TEST_F(WindowCommandsTest, DockSettings) {
  // The match is case-sensitive, and a value it does not know is answered with null, not an error,
  // and stored as left. Since bottom is stored first, the second row shows that such a value
  // overwrites the old setting instead of being ignored.
  for (const auto& [sent, stored] : {std::pair{"bottom", "bottom"}, {"Bottom", "left"}, {"top", "left"}}) {
    EXPECT_EQ(reply_text("set_dock_edge", fmt::format(R"({{"edge":"{}"}})", sent)), "null");
    EXPECT_EQ(reply_text("get_dock_edge"), fmt::format(R"("{}")", stored));
  }
  EXPECT_EQ(reply_text("set_dock_mode", R"({"enabled":true})"), "null");
  EXPECT_TRUE(load_config().dock_mode);
  EXPECT_EQ(reply_text("set_window_transparent", R"({"transparent":true})"), "null");
}

TEST_F(WindowCommandsTest, TrayTitlesOnlyEnglishForExactlyEn) {
  std::filesystem::create_directories(*app_data_dir());  // made by the setup hook in the program
  EXPECT_EQ(reply_text("set_tray_lang", R"({"lang":"EN"})"), "null");
  ASSERT_EQ(shell_.tray_titles.size(), 3u);
  EXPECT_EQ(shell_.tray_titles[0].title, "Открыть Zelvo Studio");
  EXPECT_EQ(shell_.tray_titles[2].id, "quit");
  // Each change of language replaces the titles in place, so the same indexes now hold the English
  // ones.
  reply_text("set_tray_lang", R"({"lang":"en"})");
  EXPECT_EQ(shell_.tray_titles[0].title, "Open Zelvo Studio");
  EXPECT_EQ(shell_.tray_titles[1].title, "Settings");
  EXPECT_EQ(shell_.tray_titles[2].title, "Quit");
  // Left for what the program says before a page runs.
  EXPECT_EQ(stored_ui_language(*app_data_dir()), UiLanguage::english);
  reply_text("set_tray_lang", R"({"lang":"EN"})");
  EXPECT_EQ(stored_ui_language(*app_data_dir()), UiLanguage::russian);
}

TEST_F(WindowCommandsTest, WorkAreaOfTheCallingWindow) {
  EXPECT_EQ(reply_text("get_work_area"), "[0,0,1920,1080]");
  // The reply follows the window that called and gives the monitor's own figures: at scale 2 the
  // width stays 5120 and is not halved to 2560.
  quick_->own_monitor = platform::MonitorRect{2880, 0, 5120, 2880, 2};
  EXPECT_EQ(reply_text("get_work_area", "{}", quick_), "[2880,0,5120,2880]");
}

TEST_F(WindowCommandsTest, QuickPanelCommands) {
  EXPECT_EQ(reply_text("quick_is_front"), "false");
  quick_->focused = true;
  EXPECT_EQ(reply_text("quick_is_front"), "true");
  quick_->focused.reset();  // a failed query is false
  EXPECT_EQ(reply_text("quick_is_front"), "false");
  // quick_expand forgets the application in front: no hand-back later.
  state_.show.saved_app_pid.store(321);
  state_.show.saved_app_window.store(9);
  quick_->inner().visible = true;
  EXPECT_EQ(reply_text("quick_expand", "{}", quick_), "null");
  EXPECT_EQ(state_.show.saved_app_pid.load(), 0);
  EXPECT_EQ(quick_->hides, 1);
  EXPECT_EQ(main_->shows, 1);
  // The saved pid is 0 by now, so there is no application to activate, and because quick_expand
  // has put main_ on screen the program does not hide itself either.
  EXPECT_EQ(reply_text("quick_hide", "{}", quick_), "null");
  EXPECT_TRUE(shell_.activated.empty());
  EXPECT_EQ(shell_.hidden_app, 0);  // the main window is visible
}

TEST_F(WindowCommandsTest, ShortcutCommands) {
  EXPECT_EQ(reply_text("get_quick_shortcut"), R"("Alt+W")");
  // The clash with the shortcut of the whole window is found even though the modifier is written
  // in capitals.
  EXPECT_EQ(reply_text("update_quick_shortcut", R"({"shortcutStr":"ALT+Q"})"),
            R"(error "это сочетание уже открывает всё окно Studio")");
  shell_.keys.taken = {"Alt+P"};
  EXPECT_EQ(reply_text("update_quick_shortcut", R"({"shortcutStr":"Alt+P"})"),
            R"(error "Alt+P занято другой программой — выберите другое")");
  EXPECT_EQ(reply_text("hotkey_failures"), "[]");
  EXPECT_EQ(reply_text("update_quick_shortcut", R"({"shortcutStr":"Alt+E"})"), "null");
  EXPECT_EQ(reply_text("get_quick_shortcut"), R"("Alt+E")");
  main_->cursor = platform::ScreenPoint{5, 7};
  main_->inner_at = platform::PhysicalPoint{10, 10};
  EXPECT_EQ(reply_text("cursor_in_window"), "[-5.0,-3.0]");
  main_->cursor.reset();
  EXPECT_EQ(reply_text("cursor_in_window"), "null");
}

TEST_F(WindowCommandsTest, DragHandshakeThroughTheCommands) {
  std::vector<std::function<void()>> waiters;
  // The waiter bodies are collected instead of run, so the test chooses the moment: here the body
  // runs only after confirm_drag has moved the handshake to confirmed.
  state_.drag.launch_waiter = ([&](std::function<void()> body) { waiters.push_back(std::move(body)); });
  zv::testing::ScratchDir sounds;
  const std::string source = (sounds.path() / "a.wav").string();
  std::ofstream(source) << "RIFF";
  EXPECT_EQ(reply_text("prepare_drag_sequence", json::to_json_text(json::Value{{"path", source}, {"cropStart", nullptr}})),
            "null");
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::pending);
  EXPECT_EQ(reply_text("confirm_drag"), "null");
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::confirmed);
  ASSERT_EQ(waiters.size(), 1u);
  waiters[0]();
  ASSERT_EQ(shell_.drags.size(), 1u);
  EXPECT_EQ(shell_.drags[0].paths, std::vector<std::string>{source});
  shell_.drags[0].done(false);
  EXPECT_EQ(reply_text("cancel_drag"), "null");
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::cancelled);  // until the next prepare
  EXPECT_EQ(reply_text("confirm_drag"), "null");
  EXPECT_EQ(state_.drag.handshake.state(), DragHandshake::State::cancelled);
  // The launcher holds a reference to the local vector of waiters, so it is taken out before that
  // vector goes away.
  state_.drag.launch_waiter = (nullptr);
  state_.drag.handshake.finish(state_.drag.handshake.generation());
}

}  // namespace
}  // namespace zv
