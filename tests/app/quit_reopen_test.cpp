#include "app/quit_reopen.h"

#include <filesystem>
#include <thread>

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

bool wait_for(const std::function<bool()>& cond) {
  for (int i = 0; i < 400; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

TEST(Reopen, ShowsOnlyWhenNothingIsVisibleAndAtMostOncePer800ms) {
  zv::testing::TempHome home;
  zv::testing::FakeShell shell;
  auto main = shell.add("main");
  auto quick = shell.add("quick");
  AppState state_;

  state_.show.main_window_shown.store(false);
  request_reopen(state_, shell);  // the page never asked to be shown: nothing
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(main->shows, 0);

  state_.show.main_window_shown.store(true);
  request_reopen(state_, shell);
  request_reopen(state_, shell);  // within 800 ms of the first: ignored
  ASSERT_TRUE(wait_for([&] { return main->shows == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(main->shows, 1);
  (void)main->hide();
  (void)quick->show();  // something is visible: nothing is shown
  request_reopen(state_, shell);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(main->shows, 1);
  (void)quick->hide();
  quick->inner().visible.reset();  // a failed visibility query: give up
  request_reopen(state_, shell);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(main->shows, 1);
}

}  // namespace
}  // namespace zv
