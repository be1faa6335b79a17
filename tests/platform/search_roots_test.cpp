// Where the searches of the disks start: the user's standard folders, the home folder, the volumes.

#include "platform/search_roots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

// Flattens each root to path, depth and volume flag, so that whole lists can be compared in order
// with one expectation.
std::vector<std::tuple<std::string, std::uint32_t, bool>> described(const std::vector<SearchRoot>& roots) {
  std::vector<std::tuple<std::string, std::uint32_t, bool>> out;
  for (const auto& r : roots) out.emplace_back(r.path.string(), r.depth, r.volume);
  return out;
}

TEST(SearchRoots, StandardFoldersThenHomeThenEachMountedVolume) {
  zv::testing::TempHome home;
  fs::create_directories(home.config_home());
  // Only music and videos are configured, one inside the home folder through $HOME and one outside
  // it. The other three expected folders have to come from their default names.
  std::ofstream(home.config_home() / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Музыка\"\nXDG_VIDEOS_DIR=\"/srv/films\"\n";
  zv::testing::ScratchDir mounts;
  const fs::path media = mounts.path() / "media-user";
  fs::create_directories(media / "USB");
  fs::create_directories(media / "Backup");
  std::ofstream(media / "stray-file") << "";
  fs::create_directory_symlink(media / "USB", media / "Link");
  fs::create_directories(mounts.path() / "mnt" / "data");

  // An empty home or user_dir function leaves the lookup to search_roots, which then finds the
  // temporary home. The folder "missing" does not exist and must add nothing, without disturbing
  // the one after it.
  const auto roots = search_roots({.home = {}, .user_dir = {}, .volume_folders = std::vector<fs::path>{
                                       media, mounts.path() / "missing", mounts.path() / "mnt"}});
  const std::string h = home.path().string();
  // Nine is five standard folders, the home folder, two volumes below "media-user" and one below
  // "mnt". The check is fatal because the lines below index up to roots[8].
  ASSERT_EQ(roots.size(), 9u) << "the link and the file are no volumes";
  EXPECT_EQ(described({roots.begin(), roots.begin() + 6}),
            (std::vector<std::tuple<std::string, std::uint32_t, bool>>{
                {h + "/Downloads", 7, false}, {h + "/Музыка", 7, false}, {h + "/Desktop", 7, false},
                {h + "/Documents", 7, false}, {"/srv/films", 7, false}, {h, 6, false}}));
  // Directory iteration has no fixed order, so the two volumes of one folder are compared as a
  // set. The third can be checked by position because the volume folders themselves are taken in
  // the order given.
  std::set<std::string> volumes{roots[6].path.string(), roots[7].path.string()};
  EXPECT_EQ(volumes, (std::set<std::string>{(media / "USB").string(), (media / "Backup").string()}));
  EXPECT_EQ(described({roots[8]}), (std::vector<std::tuple<std::string, std::uint32_t, bool>>{
                                       {(mounts.path() / "mnt" / "data").string(), 6, true}}));
  EXPECT_TRUE(roots[6].volume && roots[7].volume);
}

TEST(SearchRoots, WithoutAHomeOnlyTheVolumes) {
  zv::testing::ScratchDir mounts;
  fs::create_directories(mounts.path() / "disk");
  // A home function that returns nothing means there is no home, unlike the empty function above,
  // and the standard folders go with it. The three depths differ, so the 1 expected below shows
  // that the volume depth was the one used.
  const auto roots = search_roots({.home = [] { return std::optional<fs::path>(); },
                                   .user_dir = {},
                                   .volume_folders = std::vector<fs::path>{mounts.path()}},
                                  {.standard = 3, .home = 2, .volume = 1});
  EXPECT_EQ(described(roots), (std::vector<std::tuple<std::string, std::uint32_t, bool>>{
                                  {(mounts.path() / "disk").string(), 1, true}}));
  EXPECT_TRUE(search_roots({.home = [] { return std::optional<fs::path>(); },
                            .user_dir = {},
                            .volume_folders = std::vector<fs::path>{}})
                  .empty());
}

TEST(SearchRoots, DefaultVolumeFoldersFollowTheUser) {
  zv::testing::TempHome home;
  home.set_env("USER", "someone");
  // The built-in folders apply only while this variable is unset, so one inherited from the
  // environment must go first.
  home.unset_env("ZV_VOLUME_FOLDERS");
  EXPECT_EQ(default_volume_folders(),
            (std::vector<fs::path>{"/media/someone", "/run/media/someone", "/mnt"}));
  // The empty part between the two colons is dropped and does not become an empty path.
  home.set_env("ZV_VOLUME_FOLDERS", "/srv/disks::/data");
  EXPECT_EQ(default_volume_folders(), (std::vector<fs::path>{"/srv/disks", "/data"}));
  // Set but empty is not the same as unset: it gives no folders at all, where unset gives the
  // three defaults.
  home.set_env("ZV_VOLUME_FOLDERS", "");
  EXPECT_TRUE(default_volume_folders().empty());
}

}  // namespace
}  // namespace zv::platform
