#include "app/quit_reopen.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.h"

#include "bridge/resolve_folders.h"
#include "core/data_dirs.h"
#include "core/settings_store.h"
#include "app/window_show.h"
#include "records/files.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Quit, RemovesRunMarkerAndTemplatesThenExitsZero) {
  zv::testing::TempHome home;
  home.set_env("ZV_RESOLVE_FUSION_DIR", (home.path() / "Fusion").string());
  fs::create_directories(*app_data_dir());
  ASSERT_TRUE(files::write_file(*app_data_dir() / ".running", "123"));
  for (const char* kind : {"effects", "titles", "generators"}) {
    fs::create_directories(*bridge::app_template_dir(kind) / "sub");
  }
  const fs::path other = home.path() / "Fusion/Templates/Edit/Titles/Someone Else";
  fs::create_directories(other);
  zv::testing::FakeShell shell;
  int status = -1;
  quit_sequence(shell, [&](int s) { status = s; });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(*app_data_dir() / ".running"));
  for (const char* kind : {"effects", "titles", "generators"}) EXPECT_FALSE(fs::exists(*bridge::app_template_dir(kind)));
  EXPECT_TRUE(fs::exists(other));
  // Again with the marker already gone: still reaches the exit.
  status = -1;
  quit_sequence(shell, [&](int s) { status = s; });
  EXPECT_EQ(status, 0);
}

TEST(Quit, TemplateFolderFollowsTheSetting) {
  zv::testing::TempHome home;
  home.set_env("ZV_RESOLVE_FUSION_DIR", (home.path() / "Fusion").string());
  EXPECT_EQ(*bridge::app_template_dir("TITLES"), home.path() / "Fusion/Templates/Edit/Titles/Zelvo Studio");
  EXPECT_EQ(*bridge::app_template_dir("whatever"), home.path() / "Fusion/Templates/Edit/Effects/Zelvo Studio");
  update_config([&](Config& c) { c.resolve_templates_path = (home.path() / "T").string(); });
  EXPECT_EQ(*bridge::app_template_dir("generators"), home.path() / "T/Edit/Generators/Zelvo Studio");
}

// Reopen checks on a clock the test moves, each run at once on the test's thread, so a request
// that starts nothing or a check that shows nothing is seen at once.
class Reopen : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.reopen.now = [this] { return now_; };
    state_.reopen.launch = [this](std::function<void()> check) {
      ++checks_;
      check();
    };
  }

  zv::testing::TempHome home_;
  zv::testing::FakeShell shell_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  int checks_ = 0;
  AppState state_;
};

TEST_F(Reopen, ShowsOnlyWhenNothingIsVisibleAndAtMostOncePer800ms) {
  auto main = shell_.add("main");
  auto quick = shell_.add("quick");

  state_.show.main_window_shown.store(false);
  request_reopen(state_, shell_);  // the page never asked to be shown: nothing
  EXPECT_EQ(checks_, 0);
  EXPECT_EQ(main->shows, 0);

  state_.show.main_window_shown.store(true);
  request_reopen(state_, shell_);
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(main->shows, 1);
  request_reopen(state_, shell_);  // at the same instant: ignored
  now_ += 799ms;
  request_reopen(state_, shell_);  // still within 800 ms of the first: ignored
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(main->shows, 1);

  now_ += 1ms;
  (void)main->hide();
  (void)quick->show();  // something is visible: nothing is shown
  request_reopen(state_, shell_);
  EXPECT_EQ(checks_, 2);
  EXPECT_EQ(main->shows, 1);

  now_ += 800ms;
  (void)quick->hide();
  quick->inner().visible.reset();  // a failed visibility query: give up
  request_reopen(state_, shell_);
  EXPECT_EQ(checks_, 3);
  EXPECT_EQ(main->shows, 1);

  now_ -= 1ms;  // a clock that went back: not a new request
  quick->inner().visible = false;
  request_reopen(state_, shell_);
  EXPECT_EQ(checks_, 3);
  now_ += 801ms;
  request_reopen(state_, shell_);  // all hidden again: shown
  EXPECT_EQ(checks_, 4);
  EXPECT_EQ(main->shows, 2);
}

// A main window that tells the test when it was shown (from whichever thread shows it).
class SignallingWindow : public zv::testing::FakeShellWindow {
 public:
  using FakeShellWindow::FakeShellWindow;
  Status show() override {
    Status status = FakeShellWindow::show();
    if (!signalled_.exchange(true)) shown_.set_value();
    return status;
  }
  std::future<void> shown() { return shown_.get_future(); }

 private:
  std::atomic<bool> signalled_{false};
  std::promise<void> shown_;
};

class SignallingShell : public zv::testing::FakeShell {
 public:
  std::shared_ptr<SignallingWindow> add_signalling(const std::string& label) {
    return add_as<SignallingWindow>(label, false);
  }
};

// Without a launcher set, the check of a request runs on a thread of its own and shows the
// hidden main window.
TEST(ReopenThread, ShowsTheHiddenMainWindow) {
  zv::testing::TempHome home;
  SignallingShell shell;
  auto main = shell.add_signalling("main");
  auto shown = main->shown();
  AppState state_;
  state_.show.main_window_shown.store(true);
  request_reopen(state_, shell);
  ASSERT_EQ(shown.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(main->shows, 1);
}

}  // namespace
}  // namespace zv
