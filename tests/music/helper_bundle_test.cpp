/*
 * Checks when installing the helper bundle writes files and when it does not touch the folder. A
 * missing folder is filled, a changed file in a folder it filled before is restored, and a folder
 * with a different program and no .zelvo-bundle file stays as it was.
 */
#include "music/helper_bundle.h"

#include <gtest/gtest.h>

#include "core/data_dirs.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::music {
namespace {

namespace fs = std::filesystem;

TEST(HelperBundle, WrittenIntoAnEmptyHomeAndRefreshed) {
  zv::testing::TempHome home;
  install_helper_bundle_at_start();
  const auto folder = *studio_data_dir() / "helper" / "vidazodi";
  const auto files = helper_bundle_files();
  ASSERT_EQ(files.size(), 3u);
  for (const auto& [name, text] : files) {
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(zv::testing::read_text(folder / fs::path(name)), text) << name;
  }
  EXPECT_TRUE(fs::exists(folder / ".zelvo-bundle"));
  // The mask keeps only the owner's execute bit, so the other permissions do not matter.
  EXPECT_NE(fs::status(folder / "vidazodi").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The order of the list matters: entry 0 has to start as a script, and entry 1 is compared with
  // zvmusic.py below.
  EXPECT_EQ(files[0].second.substr(0, 2), "#!");

  // An older copy of ours is brought up to date.
  std::ofstream(folder / "_internal" / "music" / "zvmusic.py") << "old";
  EXPECT_EQ(install_helper_bundle(folder), BundleInstall::written);
  EXPECT_EQ(zv::testing::read_text(folder / "_internal" / "music" / "zvmusic.py"), files[1].second);
}

TEST(HelperBundle, AProgramPlacedBySomeoneElseIsLeftAlone) {
  zv::testing::ScratchDir dir("zv-bundle");
  const auto folder = dir.path() / "vidazodi";
  fs::create_directories(folder / "_internal" / "subs");
  std::ofstream(folder / "vidazodi") << "#!/bin/sh\necho theirs\n";
  EXPECT_EQ(install_helper_bundle(folder), BundleInstall::foreign);
  EXPECT_EQ(zv::testing::read_text(folder / "vidazodi"), "#!/bin/sh\necho theirs\n");
  EXPECT_FALSE(fs::exists(folder / "_internal" / "music"));
  EXPECT_FALSE(fs::exists(folder / ".zelvo-bundle"));
}

}  // namespace
}  // namespace zv::music
