/*
 * Exercises the commands that change a finished music plan (another track for one section, a new
 * fit, a new volume) and the quota query. Tests of the changing commands write a state, call the
 * command, and read back the answer, the request sent, the state file or the stages. A command
 * that starts a job answers before the job ends, so tests call wait_idle() before they check what
 * the job leaves behind. While a job runs for a project, the three changing commands answer busy.
 */
#include "music/reroll.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "music/commands.h"
#include "music/job_queue.h"
#include "music/state_report.h"
#include "tests/music/music_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::music {
namespace {

json::Value parse(std::string_view text) { return json::parse_json(text).value(); }

// A media project with three words far enough apart to become separate phrases, and two cloud
// tracks that can be fetched, so a reroll can run through to done.
struct Changing : testing::MusicFixture {
  zv::testing::CommandHarness h;
  std::filesystem::path p;
  Changing() {
    register_music_commands(h.d(), music);
    install_engine();
    const auto media = own_file("p.mp4");
    p = make_project("p", json::to_json_text({{"kind", "media"}, {"media", media.string()}}));
    write(p / "words.json", R"({"dur": 30, "lang": "ru", "words": [
      {"t": 5, "e": 10, "w": "раз"}, {"t": 10.5, "e": 12, "w": "два"}, {"t": 20, "e": 22, "w": "три"}]})");
    write(p / "fit.txt", "DONE\n");
    add_cloud_file("a.mp3");
    add_cloud_file("b.mp3");
  }
  // Writes the state file directly. extra is spliced in before the closing brace, so it has to
  // begin with a comma.
  void plan(const std::string& sections, const std::string& extra = "") {
    write(p / "music" / "state.json", R"({"state":"done","own":[{"id":7,"name":"mine"}],"sections":)" + sections +
                                          extra + "}");
  }
  // n counts from 0, so reroll(1) is the second section.
  zv::testing::Answer reroll(std::uint64_t n) { return h.call("music_reroll", {{"id", "p"}, {"n", n}}); }
  json::Value sent() { return service.last_request()->json_body().value(); }
};

TEST(MusicReroll, TheRequestExcludesEveryTrackTheSectionHadAndSendsItsPhrases) {
  Changing f;
  // The second section has one usable key in tried (the 3 is not text) and currently holds own
  // track 12, so cloud:x.mp3 and own:12 both have to be excluded.
  f.plan(R"([{"from":0,"to":5},{"from":10,"to":20,"mood":"calm","tried":["cloud:x.mp3",3],
             "track":{"src":"own","id":12}}])", R"(,"left":3,"left_day":1)");
  f.reply_with({{"ok", true}, {"sections", parse(R"([{"track":{"src":"cloud","file":"b.mp3"}}])")}});
  const auto a = f.reroll(1);
  ASSERT_TRUE(a.ok) << a.value;
  const auto req = f.sent();
  std::vector<std::string> keys;
  for (const auto& [k, v] : req.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"duration", "lang", "phrases", "own", "one", "style", "exclude", "token", "v"}));
  EXPECT_EQ(req["duration"], 10.0);
  EXPECT_EQ(req["lang"], "ru");
  // The section runs from 10 to 20, so the phrase at 10.5 to 12 is sent as 0.5 to 2.0, relative to
  // the section start.
  EXPECT_EQ(json::to_json_text(req["phrases"]), R"([{"start":0.5,"end":2.0,"text":"два"}])");
  EXPECT_EQ(req["own"][0]["name"], "mine");
  EXPECT_EQ(req["one"], true);
  EXPECT_EQ(json::to_json_text(req["exclude"]), R"(["cloud:x.mp3","own:12"])");
  EXPECT_EQ(a.value["id"], "p");
  EXPECT_FALSE(a.value.contains("own"));
  ASSERT_TRUE(f.wait_idle());
  const auto s = f.state_of(f.p);
  // The replaced track joins tried, so a later reroll excludes it as well.
  EXPECT_EQ(json::to_json_text(s["sections"][1]["tried"]), R"(["cloud:x.mp3","own:12"])");
  EXPECT_EQ(s["sections"][1]["track"]["file"], "b.mp3");
  EXPECT_EQ(s["sections"][1]["mood"], "calm") << "a reply without mood keeps it";
  EXPECT_EQ(s["left"], 3) << "a reply without left keeps it";
  EXPECT_EQ(s["state"], "done");
  const auto stages = f.stages("p");
  EXPECT_EQ(stages, (std::vector<std::string>{"queue", "tracks", "fit", "done"}));
}

TEST(MusicReroll, KeysDurationAndPhraseEdges) {
  // An id that is not a whole number, or is too large for a signed 64-bit value, is written as 0;
  // a negative one is kept.
  EXPECT_EQ(track_key(parse(R"({"src":"own","id":1.5})")), "own:0");
  EXPECT_EQ(track_key(parse(R"({"src":"own","id":18446744073709551615})")), "own:0");
  EXPECT_EQ(track_key(parse(R"({"src":"own","id":-4})")), "own:-4");
  EXPECT_EQ(track_key(parse(R"({"src":"cloud","file":3})")), "cloud:");
  EXPECT_EQ(track_key(parse(R"({"src":"gen"})")), "");
  // A current track that is already in tried is not listed twice.
  EXPECT_EQ(reroll_exclude(parse(R"({"tried":["own:1"],"track":{"src":"own","id":1}})")),
            std::vector<std::string>{"own:1"});
  EXPECT_EQ(reroll_exclude(parse(R"({"tried":["a"]})")), std::vector<std::string>{"a"});
  // The section is 1 s long, yet 1.5 is sent as its duration.
  EXPECT_EQ(reroll_request(nullptr, 10, 11, json::Value::array(), json::Value::array(), {})["duration"], 1.5);
  EXPECT_EQ(reroll_request(nullptr, 10, 11, json::Value::array(), json::Value::array(), {})["lang"], "");
  // Phrase a overlaps 10 to 20, so 8 to 12 is cut to 0 to 2 and its extra key survives. Phrase b
  // starts exactly at the end and c ends exactly at the start; touching a border is not an
  // overlap.
  const auto kept = phrases_in_section(parse(R"([{"start":8,"end":12,"text":"a","x":1},{"start":20,"end":22,"text":"b"},
                                                 {"start":5,"end":10,"text":"c"}])"),
                                       10, 20);
  EXPECT_EQ(json::to_json_text(kept), R"([{"start":0.0,"end":2.0,"text":"a","x":1}])");
}

TEST(MusicReroll, FailuresWriteNothing) {
  Changing f;
  f.plan(R"([{"from":0,"to":5,"track":{"src":"cloud","file":"a.mp3"}}])");
  const auto before = zv::testing::read_text(f.p / "music" / "state.json");
  EXPECT_EQ(f.reroll(1).value, "no_section");
  // The left value of such a reply is not stored either; the text comparison below would show it.
  f.reply_with({{"ok", true}, {"sections", json::Value::array()}, {"left", 1}});
  EXPECT_EQ(f.reroll(0).value, "no_other");
  f.reply_with({{"ok", true}, {"sections", parse(R"([{"track":null,"mood":"x"}])")}});
  EXPECT_EQ(f.reroll(0).value, "no_other");
  // The answer holds the code before the bar, without the message.
  f.reply_with({{"ok", false}, {"error", "quota|Лимит исчерпан"}});
  EXPECT_EQ(f.reroll(0).value, "quota");
  EXPECT_EQ(zv::testing::read_text(f.p / "music" / "state.json"), before);
  const auto bad = f.h.call("music_reroll", {{"id", "p"}, {"n", -1}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(f.h.call("music_reroll", {{"id", "gone"}, {"n", std::uint64_t{0}}}).value, "gone");
}

TEST(MusicReroll, ARunStartedWhileTheServiceAnswersKeepsItsSections) {
  Changing f;
  f.plan(R"([{"from":0,"to":5,"track":{"src":"cloud","file":"a.mp3"}}])");
  const json::Value run_sections = parse(R"([{"from":0,"to":30,"track":{"src":"cloud","file":"b.mp3"}}])");
  std::future<zv::testing::Answer> run;
  std::atomic<bool> started{false};
  // Both commands post to the same address, and the exclude key tells a reroll from a run. The
  // handler starts the run and waits for its job before it answers, so the reroll gets its track
  // when the project is already busy.
  f.service.on("POST", "/api_studio_music.php", [&](const zv::testing::RecordedRequest& r) {
    const auto body = r.json_body().value();
    if (body.contains("exclude") && !started.exchange(true)) {
      run = f.h.send("music_run", {{"id", "p"}, {"own", json::Value::array()}});
      f.wait_until([&] { return music_job_running(f.music, "p"); });
      return zv::testing::Reply{200, R"({"ok":true,"sections":[{"track":{"src":"cloud","file":"a.mp3"}}]})"};
    }
    return zv::testing::Reply{200, json::to_json_text({{"ok", true}, {"sections", run_sections}, {"prompts", {}}})};
  });
  EXPECT_EQ(f.reroll(0).value, "busy");
  ASSERT_TRUE(run.valid());
  EXPECT_TRUE(run.get().ok);
  ASSERT_TRUE(f.wait_until([&] { return f.state_of(f.p)["state"] == "done"; }) && f.wait_idle());
  const auto s = f.state_of(f.p);
  EXPECT_EQ(s["sections"].size(), 1u);
  EXPECT_EQ(s["sections"][0]["to"], 30);
  EXPECT_EQ(s["sections"][0]["track"]["file"], "b.mp3");
  // A reroll that had written its result into the new section would have left a tried list here.
  EXPECT_FALSE(s["sections"][0].contains("tried"));
}

TEST(MusicRefitAndVolume, ShortRunsStartOnlyWithSections) {
  Changing f;
  f.plan("[]");
  EXPECT_EQ(f.h.call("music_refit", {{"id", "p"}}).value, "no_plan");
  // Without sections the level is stored but no job starts; 2 is raised to the lower limit of 4.
  const auto quiet = f.h.call("music_volume", {{"id", "p"}, {"under", 2}});
  ASSERT_TRUE(quiet.ok) << quiet.value;
  EXPECT_TRUE(quiet.value.is_null());
  EXPECT_EQ(f.state_of(f.p)["under"], 4.0);
  EXPECT_FALSE(music_job_running(f.music, "p"));
  EXPECT_TRUE(f.stages("p").empty());

  f.plan(R"([{"from":0,"to":5,"track":{"src":"cloud","file":"a.mp3"}}])");
  // The pause keeps the job alive long enough for the busy checks below.
  f.write(f.p / "fit.txt", "sleep 1\nDONE\n");
  ASSERT_TRUE(f.h.call("music_volume", {{"id", "p"}, {"under", 30}}).ok);
  // 30 is cut to the upper limit of 24.
  EXPECT_EQ(f.state_of(f.p)["under"], 24.0);
  EXPECT_TRUE(music_state_report(f.music, "p", f.p)["running"]);
  EXPECT_EQ(f.h.call("music_volume", {{"id", "p"}, {"under", 12.5}}).value, "busy");
  EXPECT_EQ(f.h.call("music_refit", {{"id", "p"}}).value, "busy");
  EXPECT_EQ(f.reroll(0).value, "busy");
  ASSERT_TRUE(f.wait_idle());
  // The 12.5 that was refused with busy has not been stored.
  EXPECT_EQ(f.state_of(f.p)["under"], 24.0);
  EXPECT_EQ(f.stages("p"), (std::vector<std::string>{"queue", "tracks", "fit", "done"}));

  ASSERT_TRUE(f.h.call("music_volume", {{"id", "p"}, {"under", 12.5}}).ok);
  EXPECT_EQ(f.state_of(f.p)["under"], 12.5);
  ASSERT_TRUE(f.wait_idle());
  const auto refit = f.h.call("music_refit", {{"id", "p"}});
  ASSERT_TRUE(refit.ok) << refit.value;
  EXPECT_TRUE(refit.value.is_null());
  ASSERT_TRUE(f.wait_idle());
  EXPECT_EQ(f.state_of(f.p)["state"], "done");
}

TEST(MusicQuota, TheServiceAnswerOrItsCode) {
  testing::MusicFixture f;
  zv::testing::CommandHarness h;
  register_music_commands(h.d(), f.music);
  f.reply_with({{"ok", true}, {"left", 17}});
  const auto a = h.call("music_quota");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["left"], 17);
  EXPECT_EQ(f.service.last_request()->json_body().value()["left"], 1);
  // A 404 without an error code of its own becomes no_server.
  f.service.on("POST", "/api_studio_music.php", zv::testing::Reply{404, "{}"});
  EXPECT_EQ(h.call("music_quota").value, "no_server");
}

}  // namespace
}  // namespace zv::music
