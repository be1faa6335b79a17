/*
 * Checks the report that music_state builds from the files in a project folder and from the set of
 * running jobs. The state file supplies the base; clips, preview, voice wave, phrases and duration
 * are added from files beside it, and a missing or unusable file leaves an empty part or no key.
 * The tests write those files, ask again and compare, so one test can go through several states.
 * Building the report leaves the state file as it was.
 */
#include "music/state_report.h"

#include <gtest/gtest.h>

#include "music/commands.h"
#include "tests/music/music_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::music {
namespace {

struct Report : testing::MusicFixture {
  zv::testing::CommandHarness h;
  std::filesystem::path p = make_project("p");
  Report() { register_music_commands(h.d(), music); }
  // Uses EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
  // compile in a function that returns one.
  json::Value state_cmd() {
    const auto a = h.call("music_state", {{"id", "p"}});
    EXPECT_TRUE(a.ok) << a.value;
    return a.value;
  }
};

TEST(MusicStateReport, AnInterruptedStageReadsStoppedOnlyWhileNoJobIsAlive) {
  Report f;
  for (const char* stage : {"fit", "queue", "words", "pick", "tracks", "done", "error"}) {
    save_music_state(f.p, {{"state", stage}});
    const bool in_progress = std::string(stage) != "done" && std::string(stage) != "error";
    auto r = f.state_cmd();
    EXPECT_EQ(r["state"], in_progress ? "stopped" : stage) << stage;
    EXPECT_EQ(r["running"], false);
    {
      std::lock_guard lock(f.music.running_mutex);
      // Puts the id among the running jobs by hand, which makes the same stored stage read as
      // live.
      f.music.running_music_jobs.insert("p");
    }
    r = music_state_report(f.music, "p", f.p);
    EXPECT_EQ(r["state"], stage);
    EXPECT_EQ(r["running"], true);
    {
      std::lock_guard lock(f.music.running_mutex);
      // Cleared so that the next stage starts again with no job alive.
      f.music.running_music_jobs.clear();
    }
    EXPECT_EQ(f.state_of(f.p)["state"], stage) << "the file keeps its stage";
  }
}

TEST(MusicStateReport, ClipsFollowTheLineRules) {
  Report f;
  const auto a = f.own_file("a.wav").string();
  const auto b = f.own_file("b.wav").string();
  f.write(f.p / "music" / "clips.tsv",
          a + "\t1.5\t4\t2\r\n" +                  // four fields, CR LF
          b + "\t 3 \tx\t2.9\t7.25\tTrack B\textra\n" +  // trimmed start, unparsable length, n 1
          a + "\t0\t1\tq\n" +                       // a letter for the section: -1
          a + "\t0\t1\n" +                          // three fields
          f.scratch.path().string() + "\t0\t1\t1\n" +  // a folder
          "/nowhere/gone.wav\t0\t1\t1\n" +
          a + "\tinf\t1\t1\r\n");
  const auto r = f.state_cmd();
  // Four of the seven lines survive. n is the section field cut to a whole number, minus one: 2
  // gives 1, 2.9 gives 1, and q counts as 0 and gives -1. The infinite start is written as null,
  // as JSON has no infinity.
  const json::Value want = json::parse_json(R"([
    {"path":")" + a + R"(","start":1.5,"len":4.0,"n":1,"in":0.0,"track":""},
    {"path":")" + b + R"(","start":3.0,"len":0.0,"n":1,"in":7.25,"track":"Track B"},
    {"path":")" + a + R"(","start":0.0,"len":1.0,"n":-1,"in":0.0,"track":""},
    {"path":")" + a + R"(","start":null,"len":1.0,"n":0,"in":0.0,"track":""}])").value();
  EXPECT_EQ(json::to_json_text(r["clips"]), json::to_json_text(want));

  // One bad byte makes the whole file unreadable, so the valid fields before it yield no clip.
  f.write(f.p / "music" / "clips.tsv", a + "\t1\t1\t1\xff\n");
  EXPECT_EQ(f.state_cmd()["clips"], json::Value::array()) << "not UTF-8 reads as missing";
}

TEST(MusicStateReport, PreviewNeedsBothFilesAndTheWaveNeedsPeaks) {
  Report f;
  const auto mix = f.own_file("mix.wav").string();
  const auto alone = f.own_file("music.wav").string();
  f.write(f.p / "music" / "preview.json", json::to_json_text({{"file", mix}, {"music", alone}}));
  f.write(f.p / "music" / "voice_wave.json", R"({"peaks": [0.1, 0.5]})");
  auto r = f.state_cmd();
  EXPECT_EQ(json::to_json_text(r["preview"]), json::to_json_text({{"mix", mix}, {"music", alone}, {"voice", false}}));
  EXPECT_EQ(json::to_json_text(r["voice_wave"]), R"({"rate":null,"peaks":[0.1,0.5]})");

  // The mix exists but the music file does not, so the whole preview is left out.
  f.write(f.p / "music" / "preview.json", json::to_json_text({{"file", mix}, {"music", "/nowhere.wav"}, {"voice", true}}));
  // Peaks that are not a list drop the wave, even with a rate.
  f.write(f.p / "music" / "voice_wave.json", R"({"peaks": {}, "rate": 50})");
  r = f.state_cmd();
  EXPECT_FALSE(r.contains("preview"));
  EXPECT_FALSE(r.contains("voice_wave"));
}

TEST(MusicStateReport, OwnIsLeftOutAndMissingFilesGiveEmptyParts) {
  Report f;
  json::Value own = json::Value::array();
  for (int i = 0; i < 3000; ++i) own.push_back({{"id", i}});
  save_music_state(f.p, {{"state", "done"}, {"own", own}, {"under", 8}});
  f.write(f.p / "timeline.json", R"({"dur": 12.5, "fps": 25})");
  const auto r = f.state_cmd();
  EXPECT_FALSE(r.contains("own"));
  EXPECT_EQ(r["under"], 8);
  EXPECT_EQ(r["id"], "p");
  EXPECT_EQ(r["clips"], json::Value::array());
  EXPECT_EQ(r["phrases"], json::Value::array());
  EXPECT_EQ(r["dur"], 12.5);
  EXPECT_TRUE(f.state_of(f.p).contains("own"));

  f.write(f.p / "words.json", R"({"dur": 3, "words": [{"t": 0.5, "e": 1, "w": "Да."}]})");
  EXPECT_EQ(json::to_json_text(f.state_cmd()["phrases"]), R"([{"start":0.5,"end":1.0,"text":"Да."}])");

  const auto gone = f.h.call("music_state", {{"id", "nope"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value, "gone");
  // An id with a path in it is refused as bad_id and not reported as a missing project.
  EXPECT_EQ(f.h.call("music_state", {{"id", "../p"}}).value, "bad_id");
}

}  // namespace
}  // namespace zv::music
