/*
 * Tests the upkeep of the font cache on real files: trimming by size and age, the folder listing
 * and the command that empties the cache. Cache calls the functions directly on a scratch folder
 * of its own, while CacheClear goes through the registered command and the folder of FontsTest.
 * Sizes and times are set by hand, so the results do not depend on the clock.
 */
#include "fonts/cache.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "core/dir_entries.h"
#include "fonts/commands.h"
#include "tests/fonts/fonts_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::fonts::testing {
namespace {

using zv::testing::CommandHarness;

class Cache : public ::testing::Test {
 protected:
  // A sparse file of `size` bytes modified at `mtime_s`.
  fs::path file(const std::string& name, std::uint64_t size, std::int64_t mtime_s) {
    const fs::path p = dir_.path() / name;
    write_bytes(p, "");
    fs::resize_file(p, size);
    // The time is set last because writing and resizing both change it.
    const timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  }
  zv::testing::ScratchDir dir_{"zv-font-cache"};
};

TEST_F(Cache, TheTrimStartsAbove250MiBAndStopsAt200MiBOldestFirst) {
  struct Case {
    std::vector<std::uint64_t> sizes;  // oldest first
    std::vector<bool> kept;
  };
  // Trimming starts above 262,144,000 bytes and goes on until at most 209,715,200 are left. In the
  // last case 320,000,000 drops to 260,000,000, which is under the start but over the stop, so a
  // second file goes and 200,000,000 remain.
  const Case cases[] = {
      {{131072000, 131072000}, {true, true}},                          // exactly 262,144,000
      {{131072001, 131072000}, {false, true}},                         // one byte more
      {{100000000, 100000000, 100000000}, {false, true, true}},        // 200,000,000 left
      {{60000000, 60000000, 100000000, 100000000}, {false, false, true, true}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < c.sizes.size(); ++i) file("f" + std::to_string(i), c.sizes[i], 1000 + 10 * static_cast<std::int64_t>(i));
    trim_fonts_cache_job(dir_.path());
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(fs::exists(dir_.path() / ("f" + std::to_string(i))), c.kept[i]) << c.sizes[0] << " file " << i;
      // Leftovers would add to the total of the next case. Removing a file that was already
      // trimmed does no harm.
      fs::remove(dir_.path() / ("f" + std::to_string(i)));
    }
  }
}

TEST_F(Cache, AnUndeletableOldestFileIsSkippedAndSubFoldersAndLinksAreLeft) {
  const auto oldest = file("oldest", 100000000, 100);
  const auto middle = file("middle", 100000000, 200);
  const auto newest = file("newest", 100000000, 300);
  fs::create_directories(dir_.path() / "sub");
  write_bytes(dir_.path() / "sub" / "inner", "x");
  fs::create_symlink(newest, dir_.path() / "link");
  // The locked file still counts: 300,000,000 bytes less the middle file leave 200,000,000, so the
  // trim ends before the newest. The lock has to be held until the trim has run.
  Undeletable lock(oldest);
  if (!lock.ok()) GTEST_SKIP() << "cannot make a file undeletable here";
  trim_fonts_cache_job(dir_.path());
  EXPECT_TRUE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(middle));
  EXPECT_TRUE(fs::exists(newest)) << "200,000,000 left after the middle file is within 200 MiB";
  EXPECT_TRUE(fs::exists(dir_.path() / "sub" / "inner"));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link"));
}

TEST_F(Cache, TheListingReadsEntriesThemselves) {
  file("a", 10, 1234);
  fs::create_directories(dir_.path() / "d");
  fs::create_symlink(dir_.path() / "a", dir_.path() / "l");
  fs::create_symlink(dir_.path() / "missing", dir_.path() / "dangling");
  // Links are reported as links and never followed, so the dangling one is listed like the other.
  auto entries = dir_mtime_entries(dir_.path());
  std::map<std::string, DirEntryTime> by_name;
  for (auto& e : entries) by_name[e.path.filename().string()] = e;
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name["a"].type, fs::file_type::regular);
  EXPECT_EQ(by_name["a"].size, 10u);
  EXPECT_EQ(by_name["a"].mtime_s, 1234);
  EXPECT_EQ(by_name["d"].type, fs::file_type::directory);
  EXPECT_EQ(by_name["l"].type, fs::file_type::symlink);
  EXPECT_EQ(by_name["dangling"].type, fs::file_type::symlink);
  // This listing keeps regular files only, which drops the folder and both links.
  const auto files = dir_files_mtime(dir_.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, dir_.path() / "a");
  EXPECT_TRUE(dir_mtime_entries(dir_.path() / "none").empty());
}

class CacheClear : public FontsTest {
 protected:
  CacheClear() { register_fonts_commands(h_.d(), state_); }
  CommandHarness h_;
};

TEST_F(CacheClear, FreesTheTopLevelFilesAndLeavesSubFolders) {
  EXPECT_EQ(h_.call("fonts_cache_clear", json::Value::object()).value, 0) << "a missing folder frees nothing";
  // The files of 1000 and 24 bytes make up the 1024 in the answer. The 5 bytes in the sub-folder
  // are neither deleted nor counted.
  write_bytes(cache_folder() / "a.ttf", std::string(1000, 'a'));
  write_bytes(cache_folder() / "zip-1.zip", std::string(24, 'z'));
  write_bytes(cache_folder() / "sub" / "kept.ttf", std::string(5, 'k'));
  const auto a = h_.call("fonts_cache_clear", json::Value::object());
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, 1024);
  EXPECT_FALSE(fs::exists(cache_folder() / "a.ttf"));
  EXPECT_TRUE(fs::exists(cache_folder() / "sub" / "kept.ttf"));
  EXPECT_TRUE(fs::is_directory(cache_folder()));
}

}  // namespace
}  // namespace zv::fonts::testing
