/*
 * Checks the durations cache from its text to its file. The first tests feed parse_durations()
 * good and malformed JSON; the fixture tests then save and load through the application data
 * folder, and the last one checks when a stored entry may stand for a file. An entry is written as
 * three numbers: size, modification second and duration.
 */
#include "library/durations_cache.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/data_dirs.h"
#include "records/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_text;

TEST(DurationsCacheTest, StrictReading) {
  // Each backslash is escaped twice, for C++ and for JSON: four in the source are one in the key,
  // so the first key reads \a\b.wav.
  const auto good = parse_durations(" {\"\\\\a\\\\b.wav\":[10,20,1.5],\"\\\\c.mp3\":[0,0,3]} \n");
  ASSERT_TRUE(good);
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ(good->at("\\a\\b.wav").size_bytes, 10u);
  EXPECT_EQ(good->at("\\a\\b.wav").mtime_s, 20u);
  EXPECT_EQ(good->at("\\a\\b.wav").duration_s, 1.5);
  EXPECT_EQ(good->at("\\c.mp3").duration_s, 3.0);  // an integer duration reads as a float
  EXPECT_TRUE(parse_durations("{}"));
  // White space anywhere, negative and exponent durations, the largest sizes, a repeated key's last value.
  const auto spaced = parse_durations("{ \"k\" : [ 18446744073709551615 , 2 , -1.5e1 ] , \"k\":[1,2,3e0] }");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->at("k").size_bytes, 1u);
  EXPECT_EQ(spaced->at("k").duration_s, 3.0);
  const auto big = parse_durations("{\"k\":[18446744073709551615,0,-1.5e1]}");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->at("k").size_bytes, 18446744073709551615u);
  EXPECT_EQ(big->at("k").duration_s, -15.0);

  // One bad entry or stray character refuses the whole text. Size and second must be plain
  // unsigned integers, so -1, 1.5, 2e0 and even -0 fail, and so does 18446744073709551616, one
  // above the largest size accepted above.
  for (const char* bad : {"[]", "[[1,2,3]]", "{\"k\":[1,2,3,4]}", "{\"k\":[1,2]}", "{\"k\":[-1,2,3]}",
                          "{\"k\":[1.5,2,3]}", "{\"k\":[1,2e0,3]}", "{\"k\":[1,\"2\",3]}", "{\"k\":[null,2,3]}",
                          "{\"k\":[1,2,\"3\"]}", "{\"k\":[1,2,3]} x", "{\"k\":[1,2,3]}{}", "{\"k\":{}}", "",
                          "{\"k\":[1,2,3],}", "{\"k\":[1,2,3]", "{\"k\":[01,2,3]}", "{\"k\":[1,2,true]}",
                          "{\"k\":[1,2,]}", "{\"k\":[1,2,nul]}", "{\"k\":[18446744073709551616,2,3]}",
                          "{\"k\":[-0,2,3]}", "{\"k\":[1,2,[3]]}"})
    EXPECT_FALSE(parse_durations(bad)) << bad;
}

TEST(DurationsCacheTest, NullDurationDropsOnlyItsEntry) {
  const auto cache = parse_durations("{\"\\\\a.wav\":[1,2,null],\"\\\\b.wav\":[3,4,5.0]}");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->count("\\a.wav"), 0u);
  EXPECT_EQ(cache->at("\\b.wav").duration_s, 5.0);
}

class DurationsFileTest : public ::testing::Test {
 protected:
  // home_ is constructed before this body runs, so the folder is made with it already in place.
  DurationsFileTest() { fs::create_directories(*app_data_dir()); }
  zv::testing::TempHome home_;
};

TEST_F(DurationsFileTest, MissingFileLoadsEmptyAndCreatesNothing) {
  EXPECT_TRUE(load_durations().empty());
  EXPECT_FALSE(fs::exists(*durations_path()));
  EXPECT_EQ(*durations_path(), *app_data_dir() / "sfx_durs.json");
}

TEST_F(DurationsFileTest, SavedCompactThroughTheTemporarySibling) {
  DurationCache cache;
  cache["\\a\\boom.wav"] = {1234, 1'700'000'000, 1.25};
  save_durations(cache);
  EXPECT_EQ(read_text(*durations_path()), "{\"\\\\a\\\\boom.wav\":[1234,1700000000,1.25]}");
  EXPECT_FALSE(fs::exists(*app_data_dir() / "sfx_durs.json.tmp"));
  const DurationCache back = load_durations();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("\\a\\boom.wav").mtime_s, 1'700'000'000u);

  // A duration that is not finite is stored as a failed probe, so the file stays readable.
  cache["\\b.wav"] = {1, 2, std::numeric_limits<double>::quiet_NaN()};
  save_durations(cache);
  const DurationCache again = load_durations();
  // The entry stays, with duration 0, unlike a null in the text, which drops its entry.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again.at("\\b.wav").duration_s, 0.0);
}

TEST_F(DurationsFileTest, UnreadableFileGivesAnEmptyCacheAndIsKept) {
  // A fourth number makes the text unreadable. The load leaves the file as it is and puts the same
  // text beside it under .bad.
  ASSERT_TRUE(files::write_file(*durations_path(), "{\"k\":[1,2,3,4]}"));
  EXPECT_TRUE(load_durations().empty());
  EXPECT_EQ(read_text(*durations_path()), "{\"k\":[1,2,3,4]}");
  EXPECT_EQ(read_text(*app_data_dir() / "sfx_durs.json.bad"), "{\"k\":[1,2,3,4]}");
}

TEST_F(DurationsFileTest, ConcurrentWritersNeverLeaveABrokenFile) {
  std::vector<std::jthread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([w] {
      DurationCache cache;
      // The writer's number is part of each key, so no two writers share one: a final count of
      // 2000 shows one writer's whole cache and not a mix.
      for (int i = 0; i < 2000; ++i) cache["\\w" + std::to_string(w) + "\\" + std::to_string(i)] = {1, 2, 3.5};
      for (int round = 0; round < 5; ++round) save_durations(cache);
    });
  }
  // Destroying a jthread joins it, so all saves are done before the file is read.
  writers.clear();
  const auto cache = parse_durations(read_text(*durations_path()));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->size(), 2000u);
}

TEST(EntryServesTest, SizeAndSecondMustBothMatch) {
  const DurationCacheEntry e{100, 50, 2.0};
  EXPECT_TRUE(entry_serves(e, 100, 50));
  EXPECT_FALSE(entry_serves(e, 100, 51));
  EXPECT_FALSE(entry_serves(e, 101, 50));
}

}  // namespace
}  // namespace zv::library
