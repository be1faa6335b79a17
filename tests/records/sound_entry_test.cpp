/*
 * Pins the JSON that sound entries turn into: the order of the keys, which keys vanish when their
 * optional part is unset, and how numbers are written. The conversion tests start from one filled
 * entry, change the few fields they care about, and compare exact text, key lists or single
 * values. The last test goes the other way and reads a CloudInfo from text to check a numeric
 * limit.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "records/sound_entry.h"

namespace zv {
namespace {

SoundEntry own_sound() {
  SoundEntry e;
  e.name = "Удар";
  e.path = "/home/u/SFX/hits/boom.wav";
  e.ext = "wav";
  e.score = 12.5;
  e.last_used = 1700000000;
  e.rel = "hits/boom.wav";
  e.sub = "hits";
  e.added = 1690000000;
  e.dur = 1.25;
  return e;
}

// Filled by position, so reordering CloudInfo's members would shift these values. The 0 and 255
// land in bpm and energy, as the expected text further down shows.
CloudInfo cloud_file() {
  return CloudInfo{"rain_01.mp3", "https://cdn.example/rain_01.mp3", "Nature", 30, "0a1z9", "ambient,nature", true,
                   {"calm", "dark"}, 0, 255, "Дождь по крыше", "sfx", "freesound:123:author", "Rain"};
}

TEST(SoundEntry, NineKeysWithoutCloudAndTrim) {
  EXPECT_EQ(json::to_json_text(sound_entry_to_json(own_sound())),
            R"({"name":"Удар","path":"/home/u/SFX/hits/boom.wav","ext":"wav","score":12.5,"last_used":1700000000,)"
            R"("rel":"hits/boom.wav","sub":"hits","added":1690000000,"dur":1.25})");
}

TEST(SoundEntry, ElevenKeysWithCloudAndTrimBetweenSubAndAdded) {
  SoundEntry e = own_sound();
  e.rel = "zelvo/rain_01.mp3";
  e.cloud = cloud_file();
  e.trim = TrimInfo{"/t/boom_trim.wav", 0.5, 0.25, 0.5};
  const json::Value v = sound_entry_to_json(e);
  std::vector<std::string> keys;
  for (const auto& [k, item] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "ext", "score", "last_used", "rel", "sub", "cloud", "trim",
                                            "added", "dur"}));
  EXPECT_EQ(json::to_json_text(v["cloud"]),
            R"({"file":"rain_01.mp3","url":"https://cdn.example/rain_01.mp3","folder":"Nature","dur":30.0,)"
            R"("peaks":"0a1z9","genres":"ambient,nature","cached":true,"moods":["calm","dark"],"bpm":0.0,)"
            R"("energy":255,"descr":"Дождь по крыше","kind":"sfx","src":"freesound:123:author","en":"Rain"})");
  EXPECT_EQ(json::to_json_text(v["trim"]), R"({"path":"/t/boom_trim.wav","lead":0.5,"tail":0.25,"dur":0.5})");
}

TEST(SoundEntry, TrimWithoutCloud) {
  SoundEntry e = own_sound();
  // An unset path leaves its key out instead of writing null. The whole numbers 0 and 1 still come
  // out as 0.0 and 1.0, because these fields are floating point.
  e.trim = TrimInfo{std::nullopt, 0.1, 0, 1};
  EXPECT_EQ(json::to_json_text(sound_entry_to_json(e)),
            R"({"name":"Удар","path":"/home/u/SFX/hits/boom.wav","ext":"wav","score":12.5,"last_used":1700000000,)"
            R"("rel":"hits/boom.wav","sub":"hits","trim":{"lead":0.1,"tail":0.0,"dur":1.0},"added":1690000000,"dur":1.25})");
}

TEST(SoundEntry, FloatsThatAreNotFiniteBecomeNull) {
  SoundEntry e = own_sound();
  e.dur = std::nan("");
  e.score = INFINITY;
  e.cloud = cloud_file();
  // JSON has no notation for NaN or infinity, so null stands in. The cloud must be assigned before
  // this line, since an empty optional may not be dereferenced.
  e.cloud->bpm = -INFINITY;
  const json::Value v = sound_entry_to_json(e);
  EXPECT_TRUE(v["dur"].is_null());
  EXPECT_TRUE(v["score"].is_null());
  EXPECT_TRUE(v["cloud"]["bpm"].is_null());
}

TEST(SoundEntry, ListingIsAnArray) {
  EXPECT_EQ(json::to_json_text(sound_entries_to_json({})), "[]");
  const auto v = sound_entries_to_json({own_sound(), own_sound()});
  ASSERT_TRUE(v.is_array());
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1]["rel"], "hits/boom.wav");
}

TEST(CloudInfo, EnergyIsOneByte) {
  EXPECT_TRUE(rec::from_text<CloudInfo>(R"({"energy":255})"));
  // 255 is the largest value a byte holds. Column 13 is the last digit of 256, so the error points
  // to the end of the number.
  EXPECT_EQ(rec::from_text<CloudInfo>(R"({"energy":256})").error(),
            "invalid value: integer `256`, expected u8 at line 1 column 13");
}

}  // namespace
}  // namespace zv
