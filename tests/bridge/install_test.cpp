/*
 * Runs the install step against a temporary home directory and compares the files it writes under
 * the Fusion folder with the Lua sources in the source tree. The fixture sends the log to a
 * scratch file, so tests can tell what was removed from the count line found there. Further tests
 * plant leftovers first and check that they are gone afterwards. The removal helper and the old
 * folder's path are also tested directly, without the fixture.
 */
#include "bridge/install.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge/bridge_folder.h"
#include "bridge/lua_scripts.h"
#include "bridge/resolve_folders.h"
#include "core/log.h"
#include "records/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;

// Stops before the number, so searching for it finds the line whatever the count. Its absence
// therefore means that no count was logged at all.
constexpr std::string_view kCountLine = "davinci: эффекты выключены — из DaVinci убрано";

class InstallResolveIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // An inherited value could point the folder lookup away from the temporary home, and the paths
    // built in fusion() would then no longer match.
    for (const char* v : {"ZV_RESOLVE_FUSION_DIR", "ZV_RESOLVE_SUPPORT_DIR", "XDG_CONFIG_HOME"}) home_.unset_env(v);
    zv::testing::reset_log_path();
    set_log_path(logs_.path() / "app.log");
  }
  void TearDown() override { zv::testing::reset_log_path(); }

  fs::path fusion() const { return home_.path() / ".local/share/DaVinciResolve/Fusion"; }
  fs::path bridge_dir() const { return fusion() / "Scripts/Utility/Zelvo"; }
  // An unreadable or missing log reads as empty, so the checks for an absent line also hold when
  // nothing was logged.
  std::string log() const { return files::read_file(logs_.path() / "app.log").value_or(""); }
  static std::string source(const char* name) {
    return zv::testing::read_text(fs::path(ZV_SOURCE_DIR) / "src/bridge/lua" / name);
  }

  zv::testing::TempHome home_;
  zv::testing::ScratchDir logs_;
};

TEST_F(InstallResolveIntegration, WritesTheThreeScriptsOnceAndNothingOnASecondStart) {
  fs::create_directories(fusion());  // Scripts/Utility does not exist yet
  install_resolve_integration();

  const fs::path files[] = {bridge_dir() / "bridge.lua", fusion() / "Zelvo/autostart.lua", fusion() / "Config/Zelvo.fu"};
  EXPECT_EQ(zv::testing::read_text(files[0]), source("bridge.lua"));
  EXPECT_EQ(zv::testing::read_text(files[1]), source("autostart.lua"));
  EXPECT_EQ(zv::testing::read_text(files[2]), source("Zelvo.fu"));
  EXPECT_EQ(bridge_script_text(), source("bridge.lua")) << "embedded byte for byte";

  // Dating the files back a year makes a rewrite visible whatever the file system's time
  // resolution: a rewritten file would carry the current time.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  for (const auto& f : files) fs::last_write_time(f, old_time);
  install_resolve_integration();
  for (const auto& f : files) EXPECT_EQ(fs::last_write_time(f), old_time) << f << " rewritten";
  EXPECT_EQ(log().find(kCountLine), std::string::npos) << "nothing removed, nothing counted";

  // An older bridge (a program update) is replaced; the running copy then reloads itself.
  (void)files::write_file(files[0], "-- old bridge\n");
  install_resolve_integration();
  EXPECT_EQ(zv::testing::read_text(files[0]), source("bridge.lua"));
  EXPECT_FALSE(fs::exists(bridge_dir() / "bridge.zv_tmp"));
}

TEST_F(InstallResolveIntegration, WithoutResolveNothingIsWritten) {
  install_resolve_integration();
  EXPECT_FALSE(fs::exists(home_.path() / ".local")) << "no folder created";
  EXPECT_EQ(log().find(kCountLine), std::string::npos);
}

TEST_F(InstallResolveIntegration, RemovesWhatEarlierVersionsLeftAndCountsIt) {
  fs::create_directories(bridge_dir() / "effect_comps");
  (void)files::write_file(bridge_dir() / "effect_comps/a.comp", "{}");
  (void)files::write_file(bridge_dir() / "base.comp", "{}");
  fs::create_directories(fusion() / "Scripts/Utility/KRALE_Bridge");
  (void)files::write_file(fusion() / "Scripts/Utility/KRALE_Bridge/bridge.lua", "old");
  install_resolve_integration();
  EXPECT_FALSE(fs::exists(bridge_dir() / "effect_comps"));
  EXPECT_FALSE(fs::exists(bridge_dir() / "base.comp"));
  EXPECT_FALSE(fs::exists(fusion() / "Scripts/Utility/KRALE_Bridge"));
  EXPECT_TRUE(fs::exists(bridge_dir() / "bridge.lua"));
  // Three top-level entries disappear but the line says 2, so not each removal feeds the count.
  // The file inside effect_comps adds nothing either. The trailing line feed in the search pins
  // the end of the line.
  EXPECT_NE(log().find("davinci: эффекты выключены — из DaVinci убрано 2 шт. (шаблоны, .comp эффектов)\n"),
            std::string::npos)
      << log();
}

TEST_F(InstallResolveIntegration, ABaseCompFolderAndTemplateFoldersAreRemovedAndCounted) {
  // Here base.comp is a folder with a child, where the test above has a plain file. Removal must
  // handle both forms.
  fs::create_directories(bridge_dir() / "base.comp/inner");
  const auto titles = app_template_dir("titles");
  const auto effects = app_template_dir("effects");
  ASSERT_TRUE(titles && effects);
  fs::create_directories(*titles);
  fs::create_directories(*effects);
  (void)files::write_file(*titles / "t.setting", "{}");
  install_resolve_integration();
  EXPECT_FALSE(fs::exists(bridge_dir() / "base.comp"));
  EXPECT_FALSE(fs::exists(*titles));
  EXPECT_FALSE(fs::exists(*effects));
  // The three are base.comp, titles and effects. The nested folder and t.setting do not count, and
  // the empty effects folder counts as much as the filled titles one.
  EXPECT_NE(log().find("убрано 3 шт."), std::string::npos) << log();
}

TEST(RemoveAndCount, CountsRemovalsOnly) {
  zv::testing::ScratchDir dir;
  int removed = 0;
  remove_and_count(removed, dir.path() / "missing");
  EXPECT_EQ(removed, 0);
  (void)files::write_file(dir.path() / "file", "x");
  fs::create_directories(dir.path() / "folder/sub");
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "link");
  remove_and_count(removed, dir.path() / "file");
  remove_and_count(removed, dir.path() / "link");
  EXPECT_EQ(removed, 2);
  EXPECT_FALSE(fs::exists(dir.path() / "file"));
  // is_symlink looks at the link itself, while exists would follow it to the folder, which has to
  // survive.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link"));
  EXPECT_TRUE(fs::exists(dir.path() / "folder/sub")) << "a link's target is left alone";
}

TEST(OldBridgeDir, SitsBesideTheBridgeFolder) {
  zv::testing::TempHome home;
  home.unset_env("ZV_RESOLVE_FUSION_DIR");
  home.unset_env("ZV_RESOLVE_SUPPORT_DIR");
  EXPECT_EQ(*old_bridge_dir(), home.path() / ".local/share/DaVinciResolve/Fusion/Scripts/Utility/KRALE_Bridge");
}

}  // namespace
}  // namespace zv::bridge
