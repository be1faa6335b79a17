/*
 * Checks where the application's data and media folders lie and how the data folders are prepared.
 * The tests change the environment or the user-dirs file under a temporary home and ask for the
 * paths again, which works because the paths are worked out anew on each call. A change of umask
 * or of user id happens in a child process, so later tests keep theirs.
 */
#include "core/data_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/in_child.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using zv::testing::TempHome;

// The temporary stream is closed at the end of its statement, so the content is in the file before
// the next call reads it.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(DataDirs, AppAndStudioFoldersLieInDataHome) {
  TempHome home;
  EXPECT_EQ(app_data_dir(), home.data_home() / "com.brantel.zelvostudio");
  EXPECT_EQ(studio_data_dir(), home.data_home() / "Zelvo" / "Studio");

  // XDG_DATA_HOME replaces the whole `.local/share` part under the home, and both folders follow
  // it.
  home.set_env("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(app_data_dir(), fs::path("/srv/data/com.brantel.zelvostudio"));
  EXPECT_EQ(studio_data_dir(), fs::path("/srv/data/Zelvo/Studio"));
}

TEST(DataDirs, StudioFolderForGivenHome) {
  TempHome home;
  home.set_env("HOME", "/Users/a");
  EXPECT_EQ(studio_data_dir(), fs::path("/Users/a/.local/share/Zelvo/Studio"));
}

TEST(DataDirs, MediaFoldersFollowUserFolders) {
  TempHome home;
  EXPECT_EQ(music_app_dir(), home.path() / "Music" / "Zelvo Studio");
  EXPECT_EQ(pictures_app_dir(), home.path() / "Pictures" / "Zelvo Studio");

  write_file(home.config_home() / "user-dirs.dirs",
             "XDG_MUSIC_DIR=\"$HOME/Музыка\"\nXDG_PICTURES_DIR=\"/srv/pictures\"\n");
  EXPECT_EQ(music_app_dir(), home.path() / "Музыка" / "Zelvo Studio");
  EXPECT_EQ(pictures_app_dir(), fs::path("/srv/pictures/Zelvo Studio"));
}

TEST(DataDirs, CreatesNoFolders) {
  TempHome home;
  (void)app_data_dir();
  (void)studio_data_dir();
  (void)music_app_dir();
  (void)pictures_app_dir();
  EXPECT_TRUE(fs::is_empty(home.path()));
}

// At start the data folders become the owner's only, made so or narrowed, whatever the umask.
TEST(DataDirs, PreparedFoldersAreTheOwnersOnly) {
  // A folder created with mode 0777 would end up as 0777 under the first umask and 0755 under the
  // second, both wider than the 0700 expected.
  for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
    for (const bool existed : {false, true}) {
      TempHome home;
      if (existed) {
        for (const auto& folder : {*app_data_dir(), *studio_data_dir()}) {
          fs::create_directories(folder);
          fs::permissions(folder, fs::perms(0777));
        }
      }
      const auto run = zv::testing::run_in_child([] {
        prepare_data_folders();
        return std::string("prepared");
      }, mask);
      // The text proves that the child got to its end; otherwise the message shows how it ended.
      EXPECT_EQ(run.text, "prepared") << run.ending;
      for (const auto& folder : {*app_data_dir(), *studio_data_dir()}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700))
            << folder << ", umask " << mask << (existed ? ", existing" : ", new");
      }
    }
  }
}

// Runs in a child whose user has neither HOME nor a passwd entry; prints each failed check.
int check_without_home(const fs::path& config_with_documents) {
  // gtest failures recorded in a child would not reach the parent, so checks are printed and
  // counted, and the exit code carries the result: 0 for success, 1 for a failed check, 2 when the
  // user could not be changed.
  int failures = 0;
  const auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  if (!zv::testing::drop_to_user_without_home()) return 2;
  ::setenv("TMPDIR", "/var/tmp/zv-test", 1);
  check(!app_data_dir(), "app_data_dir is none");
  check(!studio_data_dir(), "studio_data_dir is none");
  check(music_app_dir() == fs::path("/var/tmp/zv-test/Zelvo Studio"), "music falls back to temp");
  check(pictures_app_dir() == fs::path("/var/tmp/zv-test/Zelvo Studio"), "pictures falls back to temp");

  // Without home only an absolute entry can name a folder; Documents stands in for Pictures.
  ::setenv("XDG_CONFIG_HOME", config_with_documents.c_str(), 1);
  // The user-dirs file there names only Documents, so the lookup goes from Pictures to Documents
  // before it would reach the temporary folder.
  check(pictures_app_dir() == fs::path("/srv/docs/Zelvo Studio"), "pictures falls back to documents");
  return failures == 0 ? 0 : 1;
}

TEST(DataDirsDeathTest, NoHomeFallsBackToTemporaryFolder) {
  if (!zv::testing::can_drop_to_user_without_home()) GTEST_SKIP() << "needs root to change the user";
  TempHome home;
  // The child runs under another user id: the file it reads must be readable by all.
  fs::permissions(home.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  write_file(home.path() / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  // The user change and the setenv calls stay in the child that EXPECT_EXIT starts, and _Exit ends
  // it without running static destructors or exit handlers.
  EXPECT_EXIT(std::_Exit(check_without_home(home.path() / "cfg")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv
