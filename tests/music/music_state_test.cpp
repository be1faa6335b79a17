/*
 * Covers how the music state file is read, changed and announced. A damaged file reads as an empty
 * object and is moved to state.json.bad by the next write, while a good one keeps its keys in
 * order. Setting a stage both saves it and sends a music-progress event.
 */
#include "music/music_state.h"

#include <gtest/gtest.h>

#include "tests/music/music_fixture.h"

namespace zv::music {
namespace {

TEST(MusicStateFile, ADamagedStateReadsEmptyAndIsKeptAsideWhenReplaced) {
  // Two of these are valid JSON of the wrong type and one does not parse; all have to be treated
  // alike.
  for (const char* damaged : {"[]", "{broken", "\"text\""}) {
    testing::MusicFixture f;
    const auto p = f.make_project("p");
    f.write(p / "music" / "state.json", damaged);
    EXPECT_EQ(load_music_state(p), json::Value::object());
    set_music_stage(f.music, p, "p", "queue");
    EXPECT_EQ(zv::testing::read_text(p / "music" / "state.json"), "{\n  \"state\": \"queue\"\n}");
    EXPECT_EQ(zv::testing::read_text(p / "music" / "state.json.bad"), damaged);
    EXPECT_FALSE(std::filesystem::exists(p / "music" / "state.json.tmp"));
    const auto events = f.events->named("music-progress");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::to_json_text(events[0].payload), R"({"id":"p","stage":"queue","pct":0.0,"text":""})");
  }
}

TEST(MusicStateFile, ChangesKeepOtherKeysInTheirPlace) {
  testing::MusicFixture f;
  const auto p = f.make_project("p");
  save_music_state(p, {{"a", 1}, {"state", "x"}, {"b", 2}});
  set_music_stage(f.music, p, "p", "fit");
  update_music_state(f.music, p, [](json::Value& s) { s["c"] = 3; });
  // "state" keeps its second place with a new value, and the new key goes to the end.
  EXPECT_EQ(json::to_json_text(load_music_state(p)), R"({"a":1,"state":"fit","b":2,"c":3})");
  EXPECT_FALSE(std::filesystem::exists(p / "music" / "state.json.bad"));
}

TEST(MusicStateFile, ANonFiniteFractionGoesOutAsNull) {
  zv::testing::ScopedFakeEvents events;
  music_progress_emit("p", "fit", std::nan(""));
  EXPECT_TRUE(events->named("music-progress").at(0).payload["pct"].is_null());
}

}  // namespace
}  // namespace zv::music
