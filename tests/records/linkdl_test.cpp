/*
 * Checks the records of the link downloader as text: single items, the saved store, and the
 * replies describing state and probe results. Saved text goes to parse_saved and back through
 * saved_to_text, and an item can also be written alone, as text or as a JSON value. The store is
 * strict about types and ranges but lenient about unknown or missing keys. The last test covers
 * the quality label and the recode estimate.
 */
#include "records/linkdl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zv {
namespace {

// The expected order is spelled out by hand, so adding, removing or moving a key of an item means
// changing this list and the count of 28 below.
const char* kItemKeys[] = {"id",    "key",   "url",  "site",  "title", "channel", "thumb",    "duration", "quality", "label",
                           "audio_only", "from", "to", "state", "stage", "pct",     "speed",    "eta",      "got",     "total",
                           "path",  "size",  "err",  "err_text", "at",  "done_at", "why",      "name"};

TEST(LinkdlRecords, AnItemIsWrittenWithAll28KeysInOrderAndNullCutEnds) {
  LdItem item;
  item.id = "a1";
  item.pct = 0.5;
  const std::string text = [&] {
    std::string out;
    write_ld_item(out, item);
    return out;
  }();
  EXPECT_NE(text.find(R"("audio_only":false,"from":null,"to":null,"state":"")"), std::string::npos) << text;
  const json::Value v = ld_item_to_json(item);
  // Fatal on purpose: the loop below uses the position to index kItemKeys and would run past its
  // end if there were more keys.
  ASSERT_EQ(v.size(), 28u);
  std::size_t i = 0;
  for (auto it = v.begin(); it != v.end(); ++it, ++i) EXPECT_EQ(it.key(), kItemKeys[i]);
  // The direct text writer and the JSON value are two routes to the same form, and this keeps them
  // from drifting apart.
  EXPECT_EQ(json::to_json_text(v), text);
}

TEST(LinkdlRecords, StoreRoundTripsDropsUnknownKeysAndDefaultsMissingOnes) {
  // The first item has a null cut end and an unknown nested key, and the second has nothing but
  // its id, so null and missing can be seen to give the same empty value.
  auto saved = parse_saved(R"({"dir":"/d","upd":7,"items":[{"id":"x","from":1.5,"to":null,"later":{"a":1}},{"id":"y"}]})");
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->items.size(), 2u);
  EXPECT_EQ(saved->items[0].from, 1.5);
  EXPECT_FALSE(saved->items[0].to);
  EXPECT_FALSE(saved->items[1].from);
  const std::string text = saved_to_text(*saved);
  EXPECT_EQ(text.find("later"), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"dir":"/d","upd":7,"items":[{"id":"x",)")) << text;
  auto again = parse_saved(text);
  ASSERT_TRUE(again);
  // Equality after a second reading shows that what was dropped on the way in does not change the
  // record that is kept.
  EXPECT_EQ(*again, *saved);

  auto empty = parse_saved("  {}  ");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Saved{});
}

// One bad item refuses the whole store instead of being skipped. 4294967296 is 2^32, one more than
// an unsigned 32-bit field can hold.
TEST(LinkdlRecords, OutOfRangeAndMistypedValuesFailTheWholeStore) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"items":[{"quality":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"items":[{"got":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"items":[{"size":1.5}]})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"dir":"a","dir":"b"})", "duplicate field `dir`"},
      {R"("x")", "struct Saved"},
      {R"({"items":[3]})", "struct LdItem"},
  };
  for (const auto& c : cases) {
    auto saved = parse_saved(c.text);
    // Only part of the message is looked for, which leaves the position in the text open.
    ASSERT_FALSE(saved) << c.text;
    EXPECT_NE(saved.error().find(c.message), std::string::npos) << c.text << " -> " << saved.error();
  }
}

TEST(LinkdlRecords, NonFiniteNumbersAreStoredAsZeroAndANullFloatReadsAsMissing) {
  LdItem item;
  item.pct = std::numeric_limits<double>::quiet_NaN();
  item.eta = std::numeric_limits<double>::infinity();
  // A cut end that is set but infinite is written as 0.0, not null, because null stands for a cut
  // end that is not set. The general number writer would give null for it.
  item.from = -std::numeric_limits<double>::infinity();
  std::string text;
  write_ld_item(text, item);
  EXPECT_NE(text.find(R"("from":0.0)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("pct":0.0,"speed":0.0,"eta":0.0)"), std::string::npos) << text;
  auto read = parse_saved(R"({"items":[{"pct":null,"duration":null}]})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->items[0].pct, 0.0);
}

TEST(LinkdlRecords, StateAndProbeRepliesKeepTheirKeyOrderAndANullAudio) {
  LinkdlState state;
  state.dir = "/d";
  state.tools.ready = true;
  EXPECT_EQ(json::to_json_text(linkdl_state_json(state)),
            R"({"dir":"/d","tools":{"ready":true,"installing":false,"pct":0.0,"ytdlp":"","err":""},"engine":false,"items":[]})");
  LdProbe probe;
  // Whole numbers given for the rate and the seconds come out as 30.0 and 12.0, while height and
  // size stay integers.
  probe.qualities.push_back({1080, "1080p", 30, 5, true, 12});
  EXPECT_EQ(json::to_json_text(ld_probe_to_json(probe)),
            R"({"key":"","url":"","site":"","title":"","channel":"","duration":0.0,"thumb":"","webpage_url":"",)"
            R"("qualities":[{"h":1080,"label":"1080p","fps":30.0,"size":5,"recode":true,"recode_sec":12.0}],)"
            R"("audio":null,"has_storyboard":false})");
  probe.audio = LdAudio{128, 9, "mp4a.40.2"};
  EXPECT_NE(json::to_json_text(ld_probe_to_json(probe)).find(R"("audio":{"abr":128.0,"size":9,"codec":"mp4a.40.2"})"),
            std::string::npos);
}

TEST(LinkdlRecords, QualityLabelsAndRecodeSeconds) {
  // The label follows the shorter side, so an upright 1080 by 1920 video is "1080p". A width of 0
  // is ignored, a height of 0 gives the general word whatever the width, and the named sizes begin
  // exactly at 2160 and 4320.
  struct Case {
    std::uint32_t h, w;
    const char* label;
  } cases[] = {{0, 1920, "Видео"}, {720, 1280, "720p"}, {1920, 1080, "1080p"}, {2159, 0, "2159p"},
               {2160, 3840, "4K"},  {4319, 0, "4K"},     {4320, 7680, "8K"},   {480, 0, "480p"}};
  for (const auto& c : cases) EXPECT_EQ(quality_label(c.h, c.w), c.label) << c.h << "x" << c.w;
  // 1080 x 1920 x 30 x 60 / 195e6 = 19.14
  EXPECT_EQ(recode_seconds(1080, 1920, 30, 60), 19.0);
  // Missing height 720, width 16/9 of it, rate not above 0 counts as 30: 720*1280*30*97.5/195e6 = 13.824
  EXPECT_EQ(recode_seconds(0, 0, -1, 97.5), 14.0);
  // Halves go away from zero: 650 x 1000 x 30 x 25 / 195e6 = 2.5
  EXPECT_EQ(recode_seconds(650, 1000, 30, 25), 3.0);
  EXPECT_EQ(empty_range_error().message, "пустой отрезок");
  EXPECT_EQ(empty_range_error().code, "unknown");
}

}  // namespace
}  // namespace zv
