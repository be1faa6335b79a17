// The audio finder's search on synthetic homes and volumes: what it enters, what it selects, how
// it names and orders the folders, its progress, caps and stop.

#include "library/audio_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/settings_store.h"
#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace zv::library::testing {
namespace {

namespace fs = std::filesystem;
using platform::SearchRoot;

void audio_files(const fs::path& folder, int count, std::string_view ext = "wav") {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) write_file(folder / fmt::format("s{:03}.{}", i, ext), "");
}

// The found folders' paths relative to `base`, with their counts.
std::vector<std::pair<std::string, std::uint64_t>> found_of(const std::vector<FoundAudioFolder>& found, const fs::path& base) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& f : found) out.emplace_back(fs::path(f.path).lexically_relative(base).string(), f.count);
  return out;
}

std::vector<FoundAudioFolder> scan(const std::vector<SearchRoot>& roots, std::vector<std::string> skip = {},
                                   AudioFindOptions options = {}) {
  if (!options.progress) options.progress = [](const AudioFindProgressEvent&) {};
  return audio_find_scan(options, std::move(skip), roots);
}

using Found = std::vector<std::pair<std::string, std::uint64_t>>;

TEST(AudioFinder, SelectsCollectionsByTheirOwnFilesOrTheSixtyPercentRule) {
  zv::testing::ScratchDir dir;
  const fs::path a = dir.path() / "a";  // a root with 10 of its own
  audio_files(a, 10);
  audio_files(a / "sub", 5);
  const fs::path b = dir.path() / "b";  // a root with 9 of its own: its sub-folders are examined
  audio_files(b, 9);
  audio_files(b / "one", 20);
  audio_files(b / "two", 20);
  audio_files(b / "Pack" / "x", 12);  // Pack: 3 folders, 2 with audio (20 ≥ 18): selected with 15
  audio_files(b / "Pack" / "y", 3);
  audio_files(b / "Lone" / "only", 12);  // Lone: 2 folders, 1 with audio (10 < 12): "only" instead
  audio_files(b / "few", 9);             // fewer than 10 below it: nothing
  const auto found = scan({{a, 6, false}, {b, 6, false}});
  Found got = found_of(found, dir.path());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Found{{"a", 15}, {"b/Lone/only", 12}, {"b/Pack", 15}, {"b/one", 20}, {"b/two", 20}}));
  // Largest first; equal counts by the shorter key first.
  std::vector<std::uint64_t> counts;
  for (const auto& f : found) counts.push_back(f.count);
  EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()));
  EXPECT_EQ(found.back().path, (b / "Lone" / "only").string());
}

TEST(AudioFinder, LeavesProjectsSystemFoldersAndBundlesAlone) {
  zv::testing::ScratchDir dir;
  const fs::path root = dir.path() / "root";
  for (const char* marker : {"package.json", "Cargo.toml", "plugin.dll", "Game.PAK", "lib.so"}) {
    const fs::path folder = root / fmt::format("p-{}", marker);
    audio_files(folder, 12);
    write_file(folder / marker, "");
  }
  audio_files(root / "git-repo" / "sounds", 12);
  fs::create_directories(root / "git-repo" / ".git");
  for (const char* name : {"Library", "Caches", "MyCacheStuff", "Foo.app", "Edit.prproj", "$RECYCLE.BIN", ".hidden",
                           "node_modules", "Обрезанные звуки", "Музыка — фрагменты", "TESTS"})
    audio_files(root / "x" / name, 12);
  audio_files(root / "x" / "Users", 12);  // not a volume: entered
  write_file(root / "package.json", "");  // a marker directly in a root does not stop the root
  audio_files(root, 10);
  fs::create_directories(dir.path() / "outside");
  audio_files(dir.path() / "outside" / "linked", 12);
  fs::create_directory_symlink(dir.path() / "outside", root / "link");

  Found got = found_of(scan({{root, 6, false}}), dir.path());
  EXPECT_EQ(got, (Found{{"root", 22}})) << "only the root's own files and x/Users count";
}

TEST(AudioFinder, UsersIsLeftOutOnlyDirectlyOnAVolume) {
  zv::testing::ScratchDir dir;
  const fs::path volume = dir.path() / "USB";
  audio_files(volume / "Users" / "Shared", 12);
  audio_files(volume / "Sounds" / "Users", 12);
  EXPECT_EQ(found_of(scan({{volume, 6, true}}), dir.path()), (Found{{"USB/Sounds/Users", 12}}));
  Found as_folder = found_of(scan({{volume, 6, false}}), dir.path());
  std::sort(as_folder.begin(), as_folder.end());
  EXPECT_EQ(as_folder, (Found{{"USB/Sounds/Users", 12}, {"USB/Users/Shared", 12}}));
}

TEST(AudioFinder, HonoursDepthSkipKeysAndEarlierRoots) {
  zv::testing::ScratchDir dir;
  const fs::path root = dir.path() / "root";
  audio_files(root / "d1" / "d2" / "deep", 12);  // three levels below the root
  audio_files(root / "Known", 10);
  audio_files(root / "Known" / "Kicks", 12);
  audio_files(root / "other", 12);
  // A library folder stored with a trailing "/" still covers its sub-folders; keys are lower case.
  const std::vector<std::string> skip{finder_key((root / "known").string() + "/")};
  Found got = found_of(scan({{root, 3, false}}, skip), dir.path());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Found{{"root/d1/d2/deep", 12}, {"root/other", 12}}));
  EXPECT_EQ(found_of(scan({{root / "d1", 1, false}}), dir.path()), Found{}) << "deep is two levels below d1";
  // A root is walked even when it is a library folder, but none of its sub-folders is entered.
  EXPECT_EQ(found_of(scan({{root / "Known", 6, false}}, skip), dir.path()), (Found{{"root/Known", 10}}));
  // A root inside an earlier root is skipped; the other way round both are walked.
  EXPECT_EQ(found_of(scan({{root, 0, false}, {root / "other", 7, false}}), dir.path()), Found{});
  EXPECT_EQ(found_of(scan({{root / "other", 7, false}, {root, 0, false}}), dir.path()), (Found{{"root/other", 12}}));

  EXPECT_EQ(finder_key("/Home/Ünï/Sounds/"), "/home/ünï/sounds");
  EXPECT_TRUE(is_under_any("/a/b/c", {"/x", "/a/b"}));
  EXPECT_TRUE(is_under_any("/a/b", {"/a/b"}));
  EXPECT_FALSE(is_under_any("/a/bc", {"/a/b"}));
  EXPECT_FALSE(is_under_any("/a", {"/a/b"}));
  EXPECT_TRUE(is_under_any("/a", {""})) << "the key of \"/\" covers everything";
}

TEST(AudioFinder, NamesSamplesAndLikelyHints) {
  zv::testing::ScratchDir dir;
  const fs::path root = dir.path() / "root";
  // Each below a parent of its own, which as a folder of one sub-folder is never selected itself.
  audio_files(root / "plain1" / "Whoosh", 19);
  audio_files(root / "plain2" / "Whoosh", 20);
  audio_files(root / "plain3" / "My Pack", 30, "MP3");
  audio_files(root / "SFX" / "A", 25);
  audio_files(root / "plain4" / "Drums", 25);
  audio_files(root / "plain5" / "Kit" / "kicks", 12);
  audio_files(root / "plain5" / "Kit" / "snares", 12);
  const auto found = scan({{root, 6, false}});
  std::map<std::string, FoundAudioFolder> by_rel;
  for (const auto& f : found) by_rel[fs::path(f.path).lexically_relative(root).string()] = f;
  ASSERT_EQ(by_rel.size(), 6u);
  EXPECT_FALSE(by_rel["plain1/Whoosh"].likely) << "19 files";
  EXPECT_TRUE(by_rel["plain2/Whoosh"].likely) << "20 files";
  EXPECT_TRUE(by_rel["plain3/My Pack"].likely);
  EXPECT_TRUE(by_rel["SFX/A"].likely) << "through its parent's name";
  EXPECT_FALSE(by_rel["plain4/Drums"].likely);
  EXPECT_FALSE(by_rel["plain5/Kit"].likely);

  const FoundAudioFolder& pack = by_rel["plain3/My Pack"];
  EXPECT_EQ(pack.name, "My Pack");
  EXPECT_EQ(pack.parent, (root / "plain3").string());
  ASSERT_TRUE(pack.sample);
  EXPECT_EQ(fs::path(*pack.sample).parent_path(), root / "plain3" / "My Pack");
  // No files of its own: the sample comes from a sub-folder.
  const FoundAudioFolder& kit = by_rel["plain5/Kit"];
  EXPECT_EQ(kit.count, 24u);
  ASSERT_TRUE(kit.sample);
  EXPECT_EQ(fs::path(*kit.sample).parent_path().parent_path(), root / "plain5" / "Kit");
  EXPECT_EQ(rec::to_value(pack).dump(),
            fmt::format(R"({{"path":"{}","name":"My Pack","parent":"{}","count":30,"sample":"{}","likely":true}})",
                        (root / "plain3" / "My Pack").string(), (root / "plain3").string(), *pack.sample));
}

TEST(AudioFinder, ReportsProgressEveryFourHundredFolders) {
  zv::testing::ScratchDir dir;
  const fs::path root = dir.path() / "root";
  for (int i = 0; i < 999; ++i) fs::create_directories(root / std::to_string(i));
  audio_files(root, 3);
  std::vector<AudioFindProgressEvent> events;
  AudioFindOptions options;
  options.progress = [&](const AudioFindProgressEvent& e) { events.push_back(e); };
  EXPECT_TRUE(scan({{root, 6, false}}, {}, options).empty());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].dirs, 400u);
  EXPECT_EQ(events[1].dirs, 800u);
  EXPECT_LE(events[1].files, 3u);
  EXPECT_EQ(fs::path(events[1].at).parent_path(), root);
  EXPECT_EQ(rec::to_value(events[0]).dump(), fmt::format(R"({{"dirs":400,"files":{},"at":"{}"}})", events[0].files, events[0].at));
}

TEST(AudioFinder, StopsAtTheTimeLimit) {
  zv::testing::ScratchDir dir;
  const fs::path root = dir.path() / "root";
  for (int i = 0; i < 200; ++i) audio_files(root / std::to_string(i), 10);
  // Each look at the clock is one second later: the 121st folder would begin after 121 s.
  auto t = std::chrono::steady_clock::time_point{};
  AudioFindOptions options;
  options.now = [&t] { return t += std::chrono::seconds(1); };
  EXPECT_EQ(scan({{root, 6, false}}, {}, options).size(), 119u);  // the root and 119 sub-folders
}

TEST(AudioFinder, ARootStopsNothingWhenNothingIsThere) {
  EXPECT_TRUE(scan({}).empty());
  EXPECT_TRUE(scan({{"/nonexistent/zv-finder", 7, false}}).empty());
}

// The command on a synthetic home with a mount folder, settings included.
class AudioFindCommand : public LibraryCommands {
 protected:
  AudioFindCommand() {
    env_.finder.stop = &stop_;
    env_.finder.roots.volume_folders = std::vector<fs::path>{mounts_.path()};
  }
  std::atomic<bool> stop_{false};
  zv::testing::ScratchDir mounts_;  // outside the home, as /mnt is
};

TEST_F(AudioFindCommand, FindsPacksInTheHomeAndOnVolumesButNotTheLibraryFolders) {
  const fs::path home = home_.path();
  audio_files(home / "Downloads" / "Whoosh Pack", 120);
  audio_files(home / "Music" / "Sounds" / "Hits", 15);  // a library folder kept with a trailing "/"
  audio_files(home / "Music" / "Zelvo Studio" / "Обрезанные звуки" / "x", 12);  // the program's own
  audio_files(home / "Music" / "Zelvo Studio" / "Mine", 12);
  audio_files(home / "Projects" / "Booms", 11);
  audio_files(mounts_.path() / "USB" / "Users" / "u", 12);
  audio_files(mounts_.path() / "USB" / "Samples", 40);
  save_config([&] {
    Config c;
    c.sfx_paths = {(home / "Music" / "Sounds").string() + "/", ""};
    return c;
  }());

  const json::Value found = ok_value("audio_find");
  ASSERT_EQ(found.size(), 3u) << found.dump();
  EXPECT_EQ(found[0].dump(),
            json::Value({{"path", (home / "Downloads" / "Whoosh Pack").string()},
                         {"name", "Whoosh Pack"},
                         {"parent", (home / "Downloads").string()},
                         {"count", 120},
                         {"sample", found[0]["sample"]},
                         {"likely", true}})
                .dump());
  EXPECT_EQ(fs::path(found[0]["sample"].get<std::string>()).parent_path(), home / "Downloads" / "Whoosh Pack");
  EXPECT_EQ(found[1]["path"], (mounts_.path() / "USB" / "Samples").string());
  EXPECT_EQ(found[1]["likely"], true);
  EXPECT_EQ(found[2]["path"], (home / "Projects" / "Booms").string());
  EXPECT_EQ(found[2]["likely"], false);
}

TEST_F(AudioFindCommand, AStopEndsTheRunningSearchAndTheNextRunsInFull) {
  const fs::path home = home_.path();
  for (int i = 0; i < 999; ++i) audio_files(home / "Downloads" / std::to_string(i), 10);
  // Downloads is the first root; the home folder itself is entered after it.
  int events = 0;
  env_.finder.progress = [&](const AudioFindProgressEvent&) {
    if (++events == 1) stop_.store(true);
  };
  const json::Value partial = ok_value("audio_find");
  EXPECT_EQ(partial.size(), 399u) << "the 399th sub-folder was entered as the stop came";
  EXPECT_TRUE(stop_.load()) << "the flag stays set until the next search";
  env_.finder.progress = [](const AudioFindProgressEvent&) {};
  EXPECT_EQ(ok_value("audio_find").size(), 999u);
}

}  // namespace
}  // namespace zv::library::testing
