/*
 * Checks where the program looks for the user's folders. The home folder comes from HOME or else
 * the passwd entry, the XDG base folders build on it, and the user folders come from
 * user-dirs.dirs in the config folder or fall back to usual names under home. Each test gives
 * itself a TempHome and changes the environment through it, then calls the functions, which must
 * read the environment anew. The last test repeats the lookups in a child process that has no home
 * at all.
 */
#include "core/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using zv::testing::TempHome;

// Creates missing parent folders first, since opening an output stream does not, and writes the
// bytes as given, including "\r\n".
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// "~" and "~/x" stand for the test's home folder in the tables below.
fs::path expand(const TempHome& home, const std::string& expected) {
  if (expected == "~") return home.path();
  // The slash is cut off together with "~", because joining a path with "/x" would treat it as
  // absolute and drop the home folder.
  if (expected.starts_with("~/")) return home.path() / expected.substr(2);
  return expected;
}

TEST(HomeDir, UsesHomeVariable) {
  TempHome home;
  EXPECT_EQ(home_dir(), home.path());
}

TEST(HomeDir, EmptyOrUnsetHomeFallsBackToPasswdEntry) {
  TempHome home;
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied into a path at once: the entry points to storage that a later getpwuid call may
  // overwrite.
  const fs::path expected = entry->pw_dir;

  home.set_env("HOME", "");
  EXPECT_EQ(home_dir(), expected);
  home.unset_env("HOME");
  EXPECT_EQ(home_dir(), expected);
}

TEST(HomeDir, ReadsEnvironmentOnEveryCall) {
  TempHome home;
  // This first lookup matters: a value cached here would show up as a wrong result after HOME
  // changes.
  EXPECT_EQ(xdg_data_home(), home.path() / ".local/share");
  home.set_env("HOME", "/elsewhere");
  EXPECT_EQ(home_dir(), fs::path("/elsewhere"));
  EXPECT_EQ(xdg_data_home(), fs::path("/elsewhere/.local/share"));
}

struct BaseCase {
  const char* variable;
  const char* value;  // nullptr: unset
  std::string expected;
};

TEST(XdgBase, AbsoluteVariableWinsElseDefaultUnderHome) {
  const std::vector<BaseCase> cases = {
      {"XDG_DATA_HOME", nullptr, "~/.local/share"},
      {"XDG_DATA_HOME", "", "~/.local/share"},
      {"XDG_DATA_HOME", "/srv/data", "/srv/data"},
      {"XDG_DATA_HOME", "relative/data", "~/.local/share"},
      {"XDG_CONFIG_HOME", nullptr, "~/.config"},
      {"XDG_CONFIG_HOME", "", "~/.config"},
      {"XDG_CONFIG_HOME", "/srv/config", "/srv/config"},
      {"XDG_CONFIG_HOME", "relative/config", "~/.config"},
  };
  for (const auto& c : cases) {
    // A TempHome for each case keeps a variable set by one row from reaching the next. The nullptr
    // rows rely on the variable being unset in it.
    TempHome home;
    if (c.value) home.set_env(c.variable, c.value);
    const bool is_data = std::string(c.variable) == "XDG_DATA_HOME";
    const auto found = is_data ? xdg_data_home() : xdg_config_home();
    EXPECT_EQ(found, expand(home, c.expected)) << c.variable << "=" << (c.value ? c.value : "(unset)");
  }
}

TEST(UserDir, FallsBackToUsualFoldersWithoutUserDirsFile) {
  const std::vector<std::pair<UserDir, std::string>> cases = {
      {UserDir::music, "~/Music"},         {UserDir::pictures, "~/Pictures"},
      {UserDir::documents, "~/Documents"}, {UserDir::downloads, "~/Downloads"},
      {UserDir::desktop, "~/Desktop"},     {UserDir::videos, "~/Videos"},
  };
  // No user-dirs.dirs is written here, which is what makes every lookup fall back.
  TempHome home;
  for (const auto& [which, expected] : cases) {
    EXPECT_EQ(user_dir(which), expand(home, expected)) << expected;
  }
}

TEST(UserDir, ReadsEachKeyOfUserDirsFile) {
  TempHome home;
  // The key for downloads is the singular XDG_DOWNLOAD_DIR. The templates line is not among the
  // folders looked up below and must not disturb the others.
  write_file(home.config_home() / "user-dirs.dirs",
             "# This file is written by xdg-user-dirs-update\n"
             "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"
             "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n"
             "XDG_MUSIC_DIR=\"$HOME/Музыка\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Изображения\"\n"
             "XDG_VIDEOS_DIR=\"$HOME/Видео\"\n"
             "XDG_TEMPLATES_DIR=\"$HOME/Шаблоны\"\n");
  const std::vector<std::pair<UserDir, std::string>> cases = {
      {UserDir::desktop, "~/Рабочий стол"}, {UserDir::downloads, "~/Загрузки"},
      {UserDir::documents, "~/Документы"},  {UserDir::music, "~/Музыка"},
      {UserDir::pictures, "~/Изображения"}, {UserDir::videos, "~/Видео"},
  };
  for (const auto& [which, expected] : cases) {
    EXPECT_EQ(user_dir(which), expand(home, expected)) << expected;
  }
}

struct LineCase {
  const char* file_text;
  std::string expected_music;
};

TEST(UserDir, ParsesValuesAndIgnoresBadLines) {
  // The last usable line wins: First then Second gives Second, but Good followed by the relative
  // "Bad" keeps Good, so a bad line does not reset an earlier one. "$HOME" counts only when a
  // slash or the closing quote follows, which rules out "$HOMEWORK/x". After the closing quote a
  // note or a carriage return is accepted, other text is not.
  const std::vector<LineCase> cases = {
      {"XDG_MUSIC_DIR=\"$HOME/Audio\"\n", "~/Audio"},
      {"XDG_MUSIC_DIR=\"/srv/music\"\n", "/srv/music"},
      {"XDG_MUSIC_DIR=\"/srv/music/\"\n", "/srv/music"},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", "~"},
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", "~"},
      {"  \tXDG_MUSIC_DIR=\"$HOME/Indented\"\n", "~/Indented"},
      {"XDG_MUSIC_DIR=\"$HOME/Noted\" # a note\n", "~/Noted"},
      {"XDG_MUSIC_DIR=\"$HOME/Dos\"\r\n", "~/Dos"},
      {"XDG_MUSIC_DIR=\"$HOME/My \\\"Mix\\\" \\$5\"\n", "~/My \"Mix\" $5"},
      {"XDG_MUSIC_DIR=\"$HOME/NoNewline\"", "~/NoNewline"},
      {"XDG_MUSIC_DIR=\"$HOME/First\"\nXDG_MUSIC_DIR=\"$HOME/Second\"\n", "~/Second"},
      {"XDG_MUSIC_DIR=\"$HOME/Good\"\nXDG_MUSIC_DIR=\"Bad\"\n", "~/Good"},
      // Lines that do not set the key in a usable form leave the usual folder.
      {"# XDG_MUSIC_DIR=\"$HOME/Commented\"\n", "~/Music"},
      {"XDG_MUSIC_DIR=\"Relative\"\n", "~/Music"},
      {"XDG_MUSIC_DIR=$HOME/Unquoted\n", "~/Music"},
      {"XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n", "~/Music"},
      {"XDG_MUSIC_DIR=\"$HOME/Open\n", "~/Music"},
      {"XDG_MUSIC_DIR=\"$HOME/A\" junk\n", "~/Music"},
      {"XDG_MUSIC_DIR=\"\"\n", "~/Music"},
      {"XDG_MUSIC_DIRS=\"$HOME/Other\"\n", "~/Music"},
      {"XDG_MUSIC=\"$HOME/Other\"\n", "~/Music"},
      {"", "~/Music"},
  };
  for (const auto& c : cases) {
    TempHome home;
    write_file(home.config_home() / "user-dirs.dirs", c.file_text);
    // Path comparison tells "/srv/music/" from "/srv/music", so the rows with a slash at the end
    // do check that it is removed.
    EXPECT_EQ(user_dir(UserDir::music), expand(home, c.expected_music)) << c.file_text;
  }
}

TEST(UserDir, ReadsUserDirsFileFromXdgConfigHome) {
  TempHome home;
  // A decoy in the default config folder: XDG_CONFIG_HOME must replace that folder, not add a
  // second place to search.
  write_file(home.config_home() / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Ignored\"\n");
  write_file(home.path() / "cfg" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Chosen\"\n");
  home.set_env("XDG_CONFIG_HOME", (home.path() / "cfg").string());
  EXPECT_EQ(user_dir(UserDir::music), home.path() / "Chosen");
}

TEST(TempDir, UsesTmpdirWhenSet) {
  TempHome home;
  // The environment the tests run in may set TMPDIR, so it is cleared before the default is
  // checked.
  home.unset_env("TMPDIR");
  EXPECT_EQ(temp_dir(), fs::path("/tmp"));
  home.set_env("TMPDIR", "");
  EXPECT_EQ(temp_dir(), fs::path("/tmp"));
  home.set_env("TMPDIR", "/var/tmp/zv");
  EXPECT_EQ(temp_dir(), fs::path("/var/tmp/zv"));
}

// Checks run in a child whose user has neither HOME nor a passwd entry; each failed check is
// printed and makes the child exit with 1.
int check_without_home(const fs::path& shared_folder) {
  int failures = 0;
  // Failures recorded by gtest in the child would not reach the parent process, so they are
  // counted here and passed on as the exit code.
  const auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  // Must come before the checks, which otherwise would find the passwd entry of the current user.
  // Exit code 2 tells a failed change of user from a failed check.
  if (!zv::testing::drop_to_user_without_home()) return 2;
  check(!home_dir(), "home_dir is none");
  check(!xdg_data_home(), "xdg_data_home is none");
  check(!xdg_config_home(), "xdg_config_home is none");
  check(!user_dir(UserDir::music), "user_dir(music) is none");

  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  check(xdg_data_home() == fs::path("/srv/data"), "absolute XDG_DATA_HOME still counts");

  ::setenv("XDG_CONFIG_HOME", shared_folder.c_str(), 1);
  // XDG_CONFIG_HOME now leads to the file the parent wrote. Its music entry is absolute and works
  // without a home; its "$HOME/Pictures" entry cannot be expanded, and the default for videos
  // would lie under the home folder that does not exist.
  check(user_dir(UserDir::music) == fs::path("/srv/music"), "absolute entry without home");
  check(!user_dir(UserDir::pictures), "$HOME entry without home is none");
  check(!user_dir(UserDir::videos), "missing key without home is none");
  return failures == 0 ? 0 : 1;
}

TEST(FoldersDeathTest, NoHomeGivesNoFolders) {
  if (!zv::testing::can_drop_to_user_without_home()) GTEST_SKIP() << "needs root to change the user";
  TempHome home;
  // The child runs under another user id: the files it reads must be readable by all.
  fs::permissions(home.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // Written before the child starts, since the child may lack the right to create files here.
  write_file(home.path() / "shared" / "user-dirs.dirs",
             "XDG_MUSIC_DIR=\"/srv/music\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  // The change of user happens in the child process EXPECT_EXIT starts, so this process keeps its
  // rights. _Exit ends the child without running exit handlers or static destructors it shares by
  // copy with the parent.
  EXPECT_EXIT(std::_Exit(check_without_home(home.path() / "shared")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv::platform
