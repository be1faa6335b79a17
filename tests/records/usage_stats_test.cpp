/*
 * Pins how usage statistics and their weights are read from JSON, mainly what may be absent and
 * what is refused. Objects are read by key and arrays by position, and both forms apply the same
 * rules about required fields. The tests also cover values that are stored as given but replaced
 * when they are used.
 */
#include <gtest/gtest.h>

#include "records/usage_stats.h"

namespace zv {
namespace {

TEST(SfxStats, EmptyObjectIsRefusedAndEmptyStatsGetDefaultWeights) {
  auto none = rec::from_text<SfxStatsDB>("{}");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "missing field `stats` at line 1 column 2");
  auto db = rec::from_text<SfxStatsDB>(R"({"stats":{}})");
  ASSERT_TRUE(db) << db.error();
  EXPECT_TRUE(db->stats.empty());
  EXPECT_EQ(db->ai_config, (SfxAiWeights{1, 2, 3, 8, 20, 15, 10, 14, 0}));
}

TEST(SfxStats, WeightsNeedTheirFirstEightKeys) {
  auto lacking = rec::from_text<SfxAiWeights>(
      R"({"play_short":2,"play_long":3,"drag":8,"favorite":20,"apply":15,"decay_days":14})");
  ASSERT_FALSE(lacking);
  // rfind with position 0 is a prefix test, so the line and column that follow are left open.
  EXPECT_EQ(lacking.error().rfind("missing field `hover`", 0), 0u);
  auto no_impression = rec::from_text<SfxAiWeights>(
      R"({"hover":1,"play_short":2,"play_long":3,"drag":8,"favorite":20,"apply":15,"copy":10,"decay_days":-1})");
  ASSERT_TRUE(no_impression);
  EXPECT_EQ(no_impression->impression, 0.0);
  EXPECT_EQ(no_impression->decay_days, -1.0);  // kept as stored
  // The stored -1 survives reading, and the fallback to 14 happens when the value is asked for.
  // Code that computes with decay_days directly would get the negative number.
  EXPECT_EQ(no_impression->effective_decay_days(), 14.0);
  EXPECT_TRUE(rec::from_text<SfxAiWeights>("[1,2,3,8,20,15,10,14]"));
  // Eight values are enough because impression, the ninth, is optional. The message still counts
  // all nine, and column 18 is the closing bracket.
  EXPECT_EQ(rec::from_text<SfxAiWeights>("[1,2,3,8,20,15,10]").error(),
            "invalid length 7, expected struct SfxAiWeights with 9 elements at line 1 column 18");
}

TEST(SfxStats, EntryTypeDefaultsAndLastUsedMustBeAWholeNumber) {
  auto db = rec::from_text<SfxStatsDB>(R"({"stats":{"a/b.wav":{"score":2.5,"last_used":1700000000}}})");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->stats.at("a/b.wav").type, "sound");
  EXPECT_NE(rec::to_text(*db).find(R"({"score":2.5,"last_used":1700000000,"type":"sound"})"), std::string::npos);

  // Three separate refusals: a fraction, a negative number, and a missing score. One bad entry
  // fails the whole database.
  for (const char* bad : {R"({"stats":{"x":{"score":1,"last_used":1.5}}})",
                          R"({"stats":{"x":{"score":1,"last_used":-1}}})",
                          R"({"stats":{"x":{"last_used":1}}})"}) {
    EXPECT_FALSE(rec::from_text<SfxStatsDB>(bad)) << bad;
  }
  EXPECT_EQ(rec::from_text<SfxStatEntry>("[1.0]").error(),
            "invalid length 1, expected struct SfxStatEntry with 3 elements at line 1 column 5");
}

TEST(SfxStats, RepeatedItemKeyKeepsTheLaterEntry) {
  auto db = rec::from_text<SfxStatsDB>(
      R"({"stats":{"k":{"score":1,"last_used":1},"k":{"score":9,"last_used":2,"type":"effect"}}})");
  ASSERT_TRUE(db) << db.error();
  ASSERT_EQ(db->stats.size(), 1u);
  // The later entry replaces the earlier one as a whole: score 9, time 2 and type "effect" all
  // come from the second.
  EXPECT_EQ(db->stats.at("k"), (SfxStatEntry{9, 2, "effect"}));
}

TEST(SfxStats, WeightOfNamedUses) {
  const auto w = SfxAiWeights::defaults();
  EXPECT_EQ(w.weight_of("drag"), 8);
  EXPECT_EQ(w.weight_of("favorite"), 20);
  EXPECT_EQ(w.weight_of("impression"), 0);  // counted apart, by the impressions command
  EXPECT_EQ(w.weight_of("nonsense"), 0);
}

}  // namespace
}  // namespace zv
