/*
 * Covers the step that turns the stored sections into plan.json. music_plan_run finds a local file
 * for each section's track, downloading cloud tracks if needed, then writes the plan and records
 * the paths in the state; it returns an empty optional on success and a job error otherwise. Where
 * the tests compare files as text, key order and number form count as well. The rules for level,
 * target and voice source are also tested on their own.
 */
#include "music/track_plan.h"

#include <gtest/gtest.h>

#include "library/cloud_manifest.h"
#include "tests/music/music_fixture.h"
#include "tests/support/temp_home.h"

namespace zv::music {
namespace {

using testing::MusicFixture;

json::Value parsed(const std::string& text) { return *json::parse_json(text); }

TEST(TrackPlan, WritesThePlanAndRecordsTheFiles) {
  MusicFixture f;
  const auto media = f.own_file("talk.mp4");
  const auto project = f.make_project("p1", json::to_json_text({{"kind", "media"}, {"media", media.string()}}));
  f.write(project / "words.json",
          R"({"dur": 30, "words": [{"t": 0.5, "e": 1.0, "w": "Привет"}, {"t": 2.0, "e": 2.5, "w": "мир"}]})");
  f.add_cloud_file("calm.mp3");
  f.add_cloud_file("drive.mp3");
  const auto own = f.own_file("mine.wav");
  // The bare string in own has to be skipped, mood may be text or an object, and the last section
  // has no track at all.
  json::Value state = parsed(R"({"own": ["text", {"id": 5, "name": "Моя", "path": ")" + own.string() + R"("}],
    "sections": [
      {"from": 0, "to": 10, "mood": "calm", "track": {"src": "cloud", "file": "calm.mp3"}, "extra": 1},
      {"from": 10, "to": 20, "mood": {"m": 2}, "track": {"src": "own", "id": 5}},
      {"from": 20, "to": 30, "track": null}]})");
  save_music_state(project, state);

  ASSERT_EQ(music_plan_run(f.music, project, "p1"), std::nullopt);

  std::vector<double> pcts;
  // Progress is the index of the section over their count, so three sections give 0, 1/3 and 2/3,
  // and this step does not report 1.
  for (const auto& e : f.events->named("music-progress")) pcts.push_back(e.payload["pct"].get<double>());
  EXPECT_EQ(pcts, (std::vector<double>{0, 1.0 / 3, 2.0 / 3}));

  const std::string cloud = (f.scratch.path() / "cloud" / "calm.mp3").string();
  // from and to keep the whole numbers they had in the state, while duration and under are written
  // as decimals. Phrases go in without their text, and a section without a track stays in the list
  // with null as its file.
  const std::string expected = R"({
  "duration": 30.0,
  "sr": 48000,
  "phrases": [
    {
      "start": 0.5,
      "end": 1.0
    },
    {
      "start": 2.0,
      "end": 2.5
    }
  ],
  "voice_src": ")" + media.string() + R"(",
  "sections": [
    {
      "from": 0,
      "to": 10,
      "file": ")" + cloud + R"(",
      "mood": "calm"
    },
    {
      "from": 10,
      "to": 20,
      "file": ")" + own.string() + R"(",
      "mood": {
        "m": 2
      }
    },
    {
      "from": 20,
      "to": 30,
      "file": null,
      "mood": null
    }
  ],
  "under": 12.0,
  "target_voice": -20,
  "target_music": -15
})";
  EXPECT_EQ(zv::testing::read_text(project / "music" / "plan.json"), expected);

  const auto stored = f.state_of(project)["sections"];
  EXPECT_EQ(stored[0]["path"], cloud);
  EXPECT_EQ(stored[0]["extra"], 1);
  EXPECT_EQ(stored[1]["path"], own.string());
  // The title is taken from the name of the matching entry in own.
  EXPECT_EQ(stored[1]["track"]["title"], "Моя");
  EXPECT_TRUE(stored[2]["path"].is_null());
  // The temporary copy must be gone once the plan is in place.
  EXPECT_FALSE(std::filesystem::exists(project / "music" / "plan.json.tmp"));
}

TEST(TrackPlan, CloudTracksComeFromTheCloudMusicLibrary) {
  zv::testing::TempHome home;
  MusicFixture f;
  // Points the library's own download at the test service.
  home.set_env("ZV_SERVICE_URL", f.service.base_url());
  f.music.cloud_download = nullptr;  // the library's own download
  f.write(*library::cloud_music_dir() / "music.txt", "OK\n");
  f.service.on("GET", "/autoedit_lib/music/calm.mp3", zv::testing::Reply{200, "ID3-data", "audio/mpeg"});
  const auto project = f.make_project("p");
  save_music_state(project, {{"sections", {{{"from", 0}, {"to", 5}, {"track", {{"src", "cloud"}, {"file", "calm.mp3"}}}}}}});
  ASSERT_EQ(music_plan_run(f.music, project, "p"), std::nullopt);
  const auto local = *library::cloud_music_dir() / "files" / "calm.mp3";
  EXPECT_EQ(zv::testing::read_text(local), "ID3-data");
  EXPECT_EQ(f.read(project / "music" / "plan.json")["sections"][0]["file"], local.string());

  // Present now: the next plan asks the network nothing.
  ASSERT_EQ(music_plan_run(f.music, project, "p"), std::nullopt);
  EXPECT_EQ(f.service.requests().size(), 1u);
}

TEST(TrackPlan, LevelTargetsFollowTheStoredLevel) {
  struct Case {
    const char* state;
    double under;
    int target;
    const char* written;
  };
  // Levels 8 and 16 get targets of their own, -13 and -18, while 8.5, 10 and 12 share -15. A level
  // stored as text is not read as a number, so 9 in quotes falls back to 12.
  const Case cases[] = {{R"({"under": 8})", 8, -13, "8.0"},       {R"({"under": 8.5})", 8.5, -15, "8.5"},
                        {R"({"under": 16})", 16, -18, "16.0"},    {R"({})", 12, -15, "12.0"},
                        {R"({"under": "9"})", 12, -15, "12.0"},   {R"({"under": 10})", 10, -15, "10.0"}};
  for (const auto& c : cases) {
    const auto s = parsed(c.state);
    EXPECT_EQ(plan_under(s), c.under) << c.state;
    EXPECT_EQ(plan_target_music(s), c.target) << c.state;
    MusicFixture f;
    const auto project = f.make_project("p");
    f.write(project / "music" / "state.json", c.state);
    ASSERT_EQ(music_plan_run(f.music, project, "p"), std::nullopt);
    const auto text = zv::testing::read_text(project / "music" / "plan.json");
    // The comma ends the number, so 8.0 cannot match the start of a longer one.
    EXPECT_NE(text.find(std::string("\"under\": ") + c.written + ","), std::string::npos) << text;
  }
}

TEST(TrackPlan, VoiceSourceRules) {
  MusicFixture f;
  const auto media = f.own_file("a.mp4");
  const auto project = f.make_project("p");
  const json::Value timeline = {{"kind", "timeline"}, {"media", media.string()}};
  EXPECT_TRUE(plan_voice_src(project, timeline).is_null());  // never the media of a timeline project
  f.write(project / "segments.tsv", "x\t0\t1\t0\n");
  // For a timeline project the segment list itself becomes the voice source once it exists.
  EXPECT_EQ(plan_voice_src(project, timeline), (project / "segments.tsv").string());
  // segments.tsv is still there, but a media project uses its own media.
  EXPECT_EQ(plan_voice_src(project, {{"kind", "media"}, {"media", media.string()}}), media.string());
  EXPECT_TRUE(plan_voice_src(project, {{"media", (f.scratch.path() / "gone.mp4").string()}}).is_null());
  EXPECT_TRUE(plan_voice_src(project, json::Value::object()).is_null());
}

TEST(TrackPlan, ATrackWithoutALocalFileStopsTheRunAndWritesNothing) {
  MusicFixture f;
  const auto good = f.own_file("good.wav");
  const std::string gone = (f.scratch.path() / "gone.wav").string();
  // Id 5 appears twice: the first entry points to a missing file and the second to a good one,
  // which must not be used in its place.
  const std::string own = R"([{"id": 5, "path": ")" + gone + R"("}, {"id": 5, "path": ")" + good.string() +
                          R"("}, {"id": 7, "path": ")" + good.string() + R"("}])";
  const char* tracks[] = {
      R"({"src": "own", "id": 5})",             // the first entry of the id names a missing file
      R"({"src": "own", "id": 7.0})",           // a float id matches nothing
      R"({"src": "own", "id": 99})",            // no such entry
      R"({"src": "own", "id": 18446744073709551615})",
      R"({"src": "cloud", "file": "none.mp3"})",  // the download fails
      R"({"src": "cloud", "file": 3})",
      R"({"src": "other"})",
      R"({})",
  };
  // Each round writes both files afresh and compares the raw text afterwards, so even a rewrite of
  // the state with the same meaning would show.
  for (const char* track : tracks) {
    const auto project = f.make_project("p");
    const std::string before = R"({"own": )" + own + R"(, "sections": [{"from": 0, "to": 1, "track": )" + track + "}]}";
    f.write(project / "music" / "state.json", before);
    f.write(project / "music" / "plan.json", "old plan");
    EXPECT_EQ(music_plan_run(f.music, project, "p"), subs::job_error("no_track", "")) << track;
    EXPECT_EQ(zv::testing::read_text(project / "music" / "plan.json"), "old plan");
    EXPECT_EQ(zv::testing::read_text(project / "music" / "state.json"), before);
  }
}

TEST(TrackPlan, APlanThatCannotBeWrittenIsADiskError) {
  MusicFixture f;
  const auto project = f.make_project("p");
  // With a plain file named music, the folder for the plan cannot be made, so the write fails
  // whatever rights the test user has.
  f.write(project / "music", "a file where the folder should be");
  const auto err = music_plan_run(f.music, project, "p");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, "disk");
  EXPECT_FALSE(err->text.empty());
}

}  // namespace
}  // namespace zv::music
