/*
 * Checks the settings getters and setters against a config.json kept in a temporary home. Each
 * test gets its own home, so it begins with no file and reads built-in defaults until something
 * writes. What a setter stored is read back through its getter or by loading the config afresh.
 * The zoom and window-size tests hand in fake windows, which supply a scale, size or monitor and
 * record the calls made on them.
 */
#include "app/settings_commands.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/data_dirs.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

using zv::testing::FakeWindowShell;

class SettingsCommandsTest : public ::testing::Test {
 protected:
  zv::testing::TempHome home_;
};

TEST_F(SettingsCommandsTest, GettersWithoutAFile) {
  EXPECT_EQ(get_delay(), 0.5f);
  EXPECT_EQ(get_current_shortcut(), "Alt+Q");
  EXPECT_EQ(get_ui_zoom(), 1.0);
  EXPECT_TRUE(get_telemetry_enabled());
  EXPECT_TRUE(get_dock_autohide());
  EXPECT_FALSE(get_ai_enabled());
  // A flag name that was never stored reads as false; it is not an error.
  EXPECT_FALSE(get_ui_flag("never_set"));
}

TEST_F(SettingsCommandsTest, FlagSettersRoundTrip) {
  set_ai_enabled(true);
  set_dock_autohide(false);
  set_dock_to_resolve(true);
  set_onboarding_done(true);
  set_center_on_screen(true);
  set_telemetry_enabled(false);
  set_ui_flag("intro_v2_seen", true);
  set_ui_flag("mg_hint_v1", false);
  EXPECT_TRUE(get_ai_enabled());
  EXPECT_FALSE(get_dock_autohide());
  EXPECT_TRUE(get_dock_to_resolve());
  EXPECT_TRUE(get_onboarding_done());
  EXPECT_TRUE(get_center_on_screen());
  EXPECT_FALSE(get_telemetry_enabled());
  EXPECT_TRUE(get_ui_flag("intro_v2_seen"));
  EXPECT_FALSE(get_ui_flag("mg_hint_v1"));
  // A flag set to false still takes an entry, so both names count, while the named settings above
  // stay out of this map.
  EXPECT_EQ(load_config().ui_flags.size(), 2u);
}

TEST_F(SettingsCommandsTest, DelayStaysFiniteInTheFile) {
  set_delay(0.25);
  EXPECT_EQ(get_delay(), 0.25f);
  // 1e300 is a finite double but far above the float range, so the stored value stops at the
  // largest float and does not become infinity.
  set_delay(1e300);
  EXPECT_EQ(get_delay(), std::numeric_limits<float>::max());
  // JSON has no way to write infinity, so the raw text of the file is parsed as well.
  EXPECT_TRUE(config_from_text(files::read_file(*app_data_dir() / "config.json").value()));
}

TEST_F(SettingsCommandsTest, ZoomIsLimitedAndRoundedHalfAwayFromZero) {
  FakeWindowShell shell;
  // The limits are 0.7 and 1.5, and values between them keep two decimals: 1.234 becomes 1.23, and
  // 1.115, on the half, goes up to 1.12. NaN and infinity fall back to 1.0, not to a limit.
  const std::pair<double, double> cases[] = {
      {2, 1.5}, {0.5, 0.7}, {1.234, 1.23}, {1.115, 1.12}, {1.0, 1.0},
      {std::nan(""), 1.0}, {std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const auto& [in, stored] : cases) {
    EXPECT_EQ(set_ui_zoom(&shell, in), stored) << in;
    EXPECT_EQ(load_config().ui_zoom, stored) << in;
  }
}

TEST_F(SettingsCommandsTest, ZoomSizesTheMainWindowWithinItsMonitor) {
  FakeWindowShell shell;
  auto main = shell.add("main");
  main->monitor = platform::MonitorInfo{2880, 1800, 2.0};  // 1440 x 900 points
  set_ui_zoom(&shell, 1.2);
  ASSERT_EQ(main->page_zooms, std::vector<double>{1.2});
  ASSERT_EQ(main->logical_sizes.size(), 1u);
  // At zoom 1.2 the window would need about 1603 x 995 points (1336 x 829 at zoom 1), more than
  // the monitor has. Each side is therefore cut to the monitor's size less 40 points: 1440 - 40
  // and 900 - 40.
  EXPECT_EQ(main->logical_sizes[0], (std::pair<double, double>{1400, 860}));

  main->monitor.reset();  // unknown monitor: no limit
  set_ui_zoom(&shell, 0.75);
  EXPECT_EQ(main->logical_sizes.back(), (std::pair<double, double>{1002, 622}));  // 1002.0 x 621.75
}

TEST_F(SettingsCommandsTest, ZoomWhileDockedLeavesTheSizeAlone) {
  update_config([](Config& c) { c.dock_mode = true; });
  FakeWindowShell shell;
  auto main = shell.add("main");
  set_ui_zoom(&shell, 1.3);
  // Docking holds back only the resize; the page itself is still zoomed.
  EXPECT_EQ(main->page_zooms, std::vector<double>{1.3});
  EXPECT_TRUE(main->logical_sizes.empty());
}

TEST_F(SettingsCommandsTest, RememberWindowSizeOnlyForSensibleNewSizes) {
  FakeWindowShell shell;
  auto main = shell.add("main");
  main->scale = 2.0;
  main->size = platform::PhysicalSize{598, 1200};  // 299 x 600 points: too narrow
  remember_window_size(*main);
  // With no file before the call, its absence shows that the rejected size caused no write at all.
  EXPECT_FALSE(std::filesystem::exists(*app_data_dir() / "config.json"));

  main->size = platform::PhysicalSize{1601, 1201};  // 800.5 x 600.5 -> 801 x 601
  remember_window_size(*main);
  Config c = load_config();
  EXPECT_EQ(c.win_w, 801);
  EXPECT_EQ(c.win_h, 601);

  // The same rounded size again writes nothing.
  const auto file = *app_data_dir() / "config.json";
  // Sets the file's time back to the clock's epoch, so any write would show as a changed time
  // without the test having to wait.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type{});
  remember_window_size(*main);
  EXPECT_EQ(std::filesystem::last_write_time(file), std::filesystem::file_time_type{});

  const auto expect_unchanged = [&](const char* why) {
    const Config now = load_config();
    EXPECT_EQ(now.win_w, 801) << why;
    EXPECT_EQ(now.win_h, 601) << why;
  };
  // At scale 2 this is 1000 x 800 points, a size that would be accepted, so each refusal below can
  // only come from the state named beside it.
  main->size = platform::PhysicalSize{2000, 1600};
  main->maximized = true;
  remember_window_size(*main);
  expect_unchanged("maximised");
  main->maximized = false;
  main->visible.reset();  // a failed query counts as hidden
  remember_window_size(*main);
  expect_unchanged("visibility unknown");
  main->visible = true;
  auto quick = shell.add("quick");
  quick->size = main->size;
  remember_window_size(*quick);
  expect_unchanged("not the main window");

  main->maximized.reset();  // a failed maximised query goes on
  main->scale.reset();      // and a failed scale counts as 1
  remember_window_size(*main);
  c = load_config();
  // Taken at scale 1, the physical 2000 x 1600 is stored as it is; the earlier scale of 2 would
  // have given 1000 x 800.
  EXPECT_EQ(c.win_w, 2000);
  EXPECT_EQ(c.win_h, 1600);
}

TEST_F(SettingsCommandsTest, ResetDockCalibrationTouchesOnlyItsFourKeys) {
  update_config([](Config& c) {
    c.dock_off_x = -3;
    c.dock_off_y = 4;
    c.dock_w = 500;
    c.dock_h = 600;
    c.win_w = 900;
    c.nickname = "n";
  });
  // Loaded after the update, so the comparison below covers the whole config, with win_w and
  // nickname as values that must survive the reset.
  Config expected = load_config();
  reset_dock_calibration();
  expected.dock_off_x = expected.dock_off_y = 0;
  expected.dock_w = expected.dock_h = 0;
  EXPECT_EQ(load_config(), expected);
}

TEST_F(SettingsCommandsTest, CutoutDir) {
  set_cutout_dir("/tmp/out");
  EXPECT_EQ(load_config().cutout_dir, "/tmp/out");
  set_cutout_dir(std::nullopt);
  EXPECT_FALSE(load_config().cutout_dir);
}

}  // namespace
}  // namespace zv
