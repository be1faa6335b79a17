/*
 * Drives whole music runs through the registered commands, with a scripted engine and a fake
 * service in place of the real ones. A test sets the service's reply and the lines in fit.txt,
 * calls music_run, and then polls the project's state.json until the job reaches an end stage.
 * Results are read from three places: the saved state, the music-progress events and the request
 * the service received. The reply has to be set before the run starts, because the job works in
 * the background.
 */
#include "music/job_queue.h"

#include <gtest/gtest.h>

#include "music/commands.h"
#include "tests/music/music_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::music {
namespace {

using zv::testing::Answer;

struct Jobs : testing::MusicFixture {
  zv::testing::CommandHarness h;
  Jobs() {
    register_music_commands(h.d(), music);
    install_engine();
  }
  // Returns as soon as the command has answered, not when the job is over. A refusal shows here; a
  // failure inside the job shows only in the saved state.
  Answer run(const std::string& id, json::Value own = json::Value::array()) {
    return h.call("music_run", {{"id", id}, {"own", std::move(own)}});
  }
  // Gives an empty string while there is no readable stage, so polling may begin before the job
  // has written one.
  std::string stage_of(const std::filesystem::path& project) {
    const auto s = state_of(project);
    return s.is_object() && s.contains("state") ? s["state"].get<std::string>() : "";
  }
  // Reaching the stage is not enough: the job may still be listed as running just after it is
  // saved, and a new run of the same project would then be answered "busy". Each of the two waits
  // gives up after 20 s.
  bool ends_in(const std::filesystem::path& project, const std::string& stage) {
    return wait_until([&] { return stage_of(project) == stage; }) && wait_idle();
  }
  // A media project with words, whose engine does `fit`.
  std::filesystem::path project(const std::string& id, const std::string& fit = "PROGRESS 0.5\nDONE\n") {
    const auto media = own_file(id + ".mp4");
    const auto p = make_project(id, json::to_json_text({{"kind", "media"}, {"media", media.string()}}));
    // With words.json already there, the run goes from queue straight to pick, without a words
    // stage.
    write(p / "words.json", R"({"dur": 9, "lang": "ru", "words": [{"t": 0, "e": 0.5, "w": "Привет."}]})");
    write(p / "fit.txt", fit);
    return p;
  }
};

TEST(MusicJobs, AFullRunStoresTheServicesAnswerAndFits) {
  Jobs f;
  const auto p = f.project("p1");
  f.add_cloud_file("a.mp3");
  f.add_cloud_file("b.mp3");
  // Leftovers of an earlier run: "placed" has to be gone afterwards, and "left" has to be replaced
  // by the service's 41.
  save_music_state(p, {{"placed", {{"x", 1}}}, {"left", 3}});
  f.reply_with({{"ok", true},
                {"sections", json::parse_json(R"([{"from": 0, "to": 3, "track": {"src": "cloud", "file": "a.mp3"}},
                                 {"from": 3, "to": 6, "track": {"src": "cloud", "file": "b.mp3"}},
                                 {"from": 6, "to": 9, "track": null}])").value()},
                {"prompts", {"calm piano"}},
                {"left", 41}});
  json::Value own = json::Value::array();
  // One object and 3499 strings make 3500 entries. The state keeps the first 3000, so the last one
  // kept, at index 2999, is "t2999".
  own.push_back({{"id", 1}, {"name", "n"}, {"path", "/x"}, {"folder", "f"}, {"dur", 3.5}, {"tags", {"a"}}});
  for (int i = 1; i < 3500; ++i) own.push_back("t" + std::to_string(i));

  const auto answer = f.run("p1", own);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(answer.value.is_null());
  ASSERT_TRUE(f.ends_in(p, "done"));

  EXPECT_EQ(f.stages("p1"), (std::vector<std::string>{"queue", "pick", "tracks", "fit", "done"}));
  std::vector<double> tracks;
  for (const auto& e : f.events->named("music-progress"))
    if (e.payload["stage"] == "tracks") tracks.push_back(e.payload["pct"].get<double>());
  // The three sections report 0/3, 1/3 and 2/3, and the one whose track is null counts too.
  EXPECT_EQ(tracks, (std::vector<double>{0, 0, 1.0 / 3, 2.0 / 3}));  // the stage's own event, then one per section

  const auto s = f.state_of(p);
  EXPECT_EQ(s["own"].size(), 3000u);
  EXPECT_EQ(s["own"][2999], "t2999");
  EXPECT_EQ(s["one"], false);
  EXPECT_EQ(s["err"], "");
  EXPECT_EQ(s["prompts"], json::Value({"calm piano"}));
  EXPECT_EQ(s["left"], 41);
  // The fixture's clock stands 5 s into day 20000 since the epoch, so whole days give 20000.
  EXPECT_EQ(s["left_day"], 20000);
  EXPECT_FALSE(s.contains("placed"));
  EXPECT_EQ(s["sections"][1]["path"], (f.scratch.path() / "cloud" / "b.mp3").string());

  const auto sent = f.service.requests();
  ASSERT_EQ(sent.size(), 1u);
  const auto body = sent[0].json_body().value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  // The vector compares the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"duration", "lang", "phrases", "own", "one", "style", "token", "v"}));
  EXPECT_EQ(body["lang"], "ru");
  EXPECT_EQ(body["phrases"][0]["text"], "Привет.");
  // The path stays on this machine: it is given to the command but left out of the request. An
  // entry that is not an object, like "t1" below, goes out with all five fields null.
  EXPECT_EQ(body["own"][0], json::parse_json(R"({"id":1,"name":"n","folder":"f","dur":3.5,"tags":["a"]})").value());
  EXPECT_EQ(body["own"][1], json::parse_json(R"({"id":null,"name":null,"folder":null,"dur":null,"tags":null})").value());
  EXPECT_EQ(body["style"], "auto");
}

TEST(MusicJobs, NoSpeechFromTheWordsStepDoesNotStopTheRun) {
  Jobs f;
  const auto p = f.project("p1");
  // Without words.json the run has to ask the engine's words step, which prints the text written
  // below. Its no_speech error is let through, and a reply without sections is stored as an empty
  // list.
  std::filesystem::remove(p / "words.json");
  f.write(f.studio() / "helper" / "vidazodi" / "words_step.txt", "ERR no_speech речи нет\n");
  f.reply_with({{"ok", true}});
  ASSERT_TRUE(f.run("p1").ok);
  ASSERT_TRUE(f.ends_in(p, "done"));
  EXPECT_EQ(f.stages("p1"), (std::vector<std::string>{"queue", "words", "pick", "tracks", "fit", "done"}));
  EXPECT_EQ(f.state_of(p)["sections"], json::Value::array());
}

TEST(MusicJobs, FailuresAreRecordedWithTheirStep) {
  Jobs f;
  const auto p = f.project("p1");
  // The body says ok, but status 401 decides: the run ends as no_account in the pick step.
  f.reply_with({{"ok", true}}, 401);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(f.run("p1").ok);
  ASSERT_TRUE(f.ends_in(p, "error"));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("music: p1 — ошибка no_account "), std::string::npos);
  auto s = f.state_of(p);
  EXPECT_EQ(s["err"], "no_account");
  EXPECT_EQ(s["err_text"], "");
  EXPECT_EQ(s["err_step"], "pick");

  // The own list is empty here, so track 3 cannot be found and the run fails one step later than
  // before.
  f.reply_with({{"ok", true}, {"sections", json::parse_json(R"([{"track": {"src": "own", "id": 3}}])").value()}});
  ASSERT_TRUE(f.run("p1").ok);
  ASSERT_TRUE(f.ends_in(p, "error"));
  s = f.state_of(p);
  EXPECT_EQ(s["err"], "no_track");
  EXPECT_EQ(s["err_step"], "tracks");

  f.reply_with({{"ok", false}, {"error", "quota|Лимит"}});
  f.write(p / "fit.txt", "DONE\n");
  f.reply_with({{"ok", true}});
  ASSERT_TRUE(f.run("p1").ok);
  ASSERT_TRUE(f.ends_in(p, "done"));
  s = f.state_of(p);
  EXPECT_EQ(s["err"], "");
  EXPECT_EQ(s["err_step"], "tracks");  // the last failure stays on record
}

TEST(MusicJobs, OneRunAtATimeAndACancelKillsASilentEngine) {
  Jobs f;
  // The engine says nothing for 60 s, so a cancel cannot rely on a next line of output to be
  // noticed.
  const auto a = f.project("a", "sleep 60\nDONE\n");
  const auto b = f.project("b");
  f.reply_with({{"ok", true}});
  ASSERT_TRUE(f.run("a").ok);
  ASSERT_TRUE(f.wait_until([&] { return f.stage_of(a) == "fit"; }));
  // A snapshot of the file, to show that a refused run changes nothing in the state of the one
  // under way.
  const std::string before = zv::testing::read_text(a / "music" / "state.json");
  const auto busy = f.run("a");
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.value, "busy");
  EXPECT_EQ(zv::testing::read_text(a / "music" / "state.json"), before);

  ASSERT_TRUE(f.run("b").ok);
  // Gives the second job time to move on if it could. It has to stay queued while the first one is
  // fitting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(f.stage_of(b), "queue");

  const auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.h.call("music_cancel", {{"id", "a"}}).ok);
  ASSERT_TRUE(f.wait_until([&] { return f.stage_of(a) == "stopped"; }));
  // Ten seconds is far below the engine's sleep of 60, so the stop cannot come from the engine
  // finishing by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(10));
  ASSERT_TRUE(f.ends_in(b, "done"));
  // A cancel is not recorded as a failed step.
  EXPECT_FALSE(f.state_of(a).contains("err_step"));

  // The old cancel does not reach a new run of the same project.
  f.write(a / "fit.txt", "PROGRESS 0.2\nDONE\n");
  ASSERT_TRUE(f.run("a").ok);
  ASSERT_TRUE(f.ends_in(a, "done"));
}

TEST(MusicJobs, ACancelWhileTheEnginePrintsStopsIt) {
  Jobs f;
  std::string lines;
  // 600 lines at 0.05 s each keep the engine printing for at least 30 s, so the cancel arrives in
  // the middle of steady output.
  for (int i = 0; i < 600; ++i) lines += "PROGRESS 0.1\nsleep 0.05\n";
  const auto a = f.project("a", lines + "DONE\n");
  f.reply_with({{"ok", true}});
  ASSERT_TRUE(f.run("a").ok);
  ASSERT_TRUE(f.wait_until([&] { return f.stage_of(a) == "fit"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(f.h.call("music_cancel", {{"id", "a"}}).ok);
  ASSERT_TRUE(f.ends_in(a, "stopped"));
}

TEST(MusicJobs, RunRefusesUnknownProjectsAndBadArguments) {
  Jobs f;
  EXPECT_EQ(f.run("../x").value, "bad_id");
  EXPECT_EQ(f.run("nobody").value, "gone");
  // Refusing an unknown project must not create its folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(f.projects() / "nobody"));
  const auto no_own = f.h.call("music_run", {{"id", "p"}});
  EXPECT_FALSE(no_own.ok);
  // No project "p" exists either, yet the message is about the key: arguments are checked before
  // the project is looked up.
  EXPECT_NE(no_own.value.get<std::string>().find("command music_run missing required key own"), std::string::npos);
  EXPECT_FALSE(f.h.call("music_run", {{"id", "p"}, {"own", 3}}).ok);
  EXPECT_FALSE(f.h.call("music_run", {{"id", "p"}, {"own", json::Value::array()}, {"one", 1}}).ok);
  EXPECT_TRUE(f.h.call("music_cancel", {{"id", "nobody"}}).ok);
}

}  // namespace
}  // namespace zv::music
