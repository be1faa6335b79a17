#include "subs/job_pass.h"

#include <gtest/gtest.h>

#include <thread>

#include "subs/project_store.h"
#include "tests/subs/subs_fixture.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::KeptThreads;
using testing::SubsFixture;

json::Value parse(std::string_view text) { return *json::parse_json(text); }

std::uint64_t today() { return day_number(std::chrono::system_clock::now()); }

// The stand-in engine and catalogue in place, runner threads joined by the test.
struct PassFixture : SubsFixture {
  KeptThreads kept;
  std::vector<std::string> bridge_ops;
  // While this is empty each bridge call fails with "offline"; a test sets it to answer by
  // operation name.
  std::function<Result<json::Value>(std::string_view, const json::Value&)> bridge;
  std::vector<json::Value> bridge_args;

  PassFixture() {
    zv::testing::install_fake_subs_engine(studio());
    zv::testing::install_fake_style_catalog(studio());
    state.start_thread = kept.starter();
    state.bridge_task = [this](std::string_view op, const json::Value& args) -> Result<json::Value> {
      bridge_ops.emplace_back(op);
      bridge_args.push_back(args);
      if (bridge) return bridge(op, args);
      return error("offline");
    };
    state.fonts_dir = [this] { return std::optional(scratch.path() / "fonts"); };
    state.refresh_fonts = [](const fs::path&) {};
  }
  // Joining here, before the members are destroyed, keeps a running job from using the bridge
  // lists or the state after they are gone, also when a failed assertion leaves a test early.
  ~PassFixture() { join(); }
  void join() { kept.join_all(); }
  // The join comes before the captured text is taken, so the log is whole and the project's final
  // state can be read on return.
  void run(const std::string& id, std::uint8_t mode, std::optional<std::string> recipe = std::nullopt) {
    ::testing::internal::CaptureStdout();
    queue_subs_job(state, id, mode, std::move(recipe));
    join();
    log = ::testing::internal::GetCapturedStdout();
  }
  // The runner's own stages (pct 0 or the last "done"), without the engine's progress and info.
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const auto& e : events->named("subs-progress")) {
      const double pct = e.payload["pct"].get<double>();
      // Info events carry pct -1, and engine progress between 0 and 1 is dropped. Thus "words" at
      // 0 gives "words", "words" at 0.5 gives nothing and "done" at 1 gives "done/1".
      if (e.payload["stage"] == "info" || (pct != 0 && pct != 1)) continue;
      out.push_back(e.payload["stage"].get<std::string>() + (pct == 1 ? "/1" : ""));
    }
    return out;
  }
  // The engine runs, each as "step arg arg ..." with the folder and catalogue written as D and S.
  std::vector<std::string> calls(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& call : zv::testing::fake_subs_calls(studio())) {
      std::string line;
      for (std::size_t i = 1; i < call["args"].size(); ++i) {
        auto arg = call["args"][i].get<std::string>();
        if (arg == folder.string()) arg = "D";
        else if (arg == (studio() / "subs").string()) arg = "S";
        line += (line.empty() ? "" : " ") + (arg.empty() ? std::string("''") : arg);
      }
      out.push_back(line);
    }
    return out;
  }
  // The extra text is spliced in after the last value, so it has to open with a comma, as in ,
  // "recipe": "neon", and hold valid JSON members.
  fs::path media_project(const std::string& id, const std::string& extra = "") {
    write(scratch.path() / "clip.mp4", "media");
    return make_project(id, R"({"media": ")" + (scratch.path() / "clip.mp4").string() + R"(", "left": -2)" + extra + "}");
  }
  std::string log;
};

using Steps = std::vector<std::string>;

TEST(SubsJob, AWholeJobWithoutALookMakesTitles) {
  PassFixture f;
  const auto folder = f.media_project("p");
  f.run("p", 0);
  // "done" is sent twice, with pct 0 and then 1. The job step has no stage of its own, though it
  // appears among the calls.
  EXPECT_EQ(f.stages(), (Steps{"queue", "words", "phrases", "titles", "done", "done/1"}));
  EXPECT_EQ(f.calls(folder), (Steps{"words " + (f.scratch.path() / "clip.mp4").string() + " D", "phrases D", "job D ''",
                                    "titles D base S"}));
  const auto project = read_project(folder);
  EXPECT_EQ(project["state"], "done");
  EXPECT_EQ(project["look_kind"], "live");
  EXPECT_EQ(project["phrases_ok"], true);
  EXPECT_EQ(project["heuristic"], true);  // the engine said "INFO heuristic split"
  EXPECT_EQ(project["left"], 42);         // "DONE 42"
  EXPECT_EQ(project["left_day"], today());
  EXPECT_EQ(project["err"], "");
  EXPECT_TRUE(f.bridge_ops.empty());  // a media project is never placed
}

TEST(SubsJob, AStyleWithALookIsRenderedAndDoneStepsAreSkipped) {
  PassFixture f;
  // Words and phrases are there; phrases_ok counts by its presence, whatever its value.
  const auto folder = f.media_project("p", R"(, "phrases_ok": false, "recipe": "neon")");
  // Together with phrases_ok, words.json and a non-empty resp.txt let the job skip the words and
  // phrases steps.
  f.write(folder / "words.json", "{}");
  f.write(folder / "resp.txt", "x");
  f.run("p", 0);
  EXPECT_EQ(f.stages(), (Steps{"queue", "render", "done", "done/1"}));
  EXPECT_EQ(f.calls(folder), (Steps{"job D look=fx/glow&vfx=glow&enter=none&exit=own", "render D S"}));
  EXPECT_EQ(read_project(folder)["look_kind"], "fx");
  EXPECT_FALSE(read_project(folder).contains("heuristic"));
}

// An empty resp.txt does not count even with phrases_ok set, so phrases run again while words,
// whose file exists, are skipped.
TEST(SubsJob, EmptyPhrasesAreMadeAgain) {
  PassFixture f;
  const auto folder = f.media_project("p", R"(, "phrases_ok": true)");
  f.write(folder / "words.json", "{}");
  f.write(folder / "resp.txt", "");
  f.run("p", 0);
  EXPECT_EQ(f.stages(), (Steps{"queue", "phrases", "titles", "done", "done/1"}));
}

// Modes 1 and 2 go straight to the look steps, though words.json is missing here. With a look, an
// existing job.json goes with restyle and a missing one with job; "base" with job.json in place
// needs titles alone.
TEST(SubsJob, LookStepsOnlyModes) {
  struct Case {
    std::uint8_t mode;
    bool has_job;
    std::string recipe;
    Steps calls;
  };
  const Case cases[] = {
      {1, true, "neon", {"restyle D look=fx/glow&vfx=glow&enter=none&exit=own", "render D S"}},
      {2, false, "neon", {"job D look=fx/glow&vfx=glow&enter=none&exit=own", "render D S"}},
      {1, true, "base", {"titles D base S"}},
      {2, false, "bad id", {"job D ''", "titles D base S"}},  // no style id: "base"
  };
  for (const auto& c : cases) {
    PassFixture f;
    const auto folder = f.media_project("p", R"(, "recipe": ")" + c.recipe + "\"");
    if (c.has_job) f.write(folder / "job" / "job.json", "{}");
    f.run("p", c.mode);
    EXPECT_EQ(f.calls(folder), c.calls) << int(c.mode) << " " << c.recipe;
    EXPECT_EQ(read_project(folder)["state"], "done");
  }
}

// Mode 3 passes the queue stage and then fails before any engine call.
TEST(SubsJob, AskingForTheMovieFailsWithNoMov) {
  PassFixture f;
  const auto folder = f.media_project("p");
  f.run("p", 3);
  EXPECT_TRUE(f.calls(folder).empty());
  const auto project = read_project(folder);
  EXPECT_EQ(project["state"], "error");
  EXPECT_EQ(project["err"], "no_mov");
  EXPECT_EQ(f.stages(), (Steps{"queue", "error"}));
  EXPECT_NE(f.log.find("subs: p — ошибка no_mov "), std::string::npos) << f.log;
}

TEST(SubsJob, WithoutStylesWordsAndPhrasesStayAndTheJobFails) {
  PassFixture f;
  // Has to follow the fixture's constructor, which installs the catalogue. The loss shows only
  // once a look is needed, so the results of the two earlier steps are kept.
  fs::remove(f.studio() / "subs" / "styles.json");
  const auto folder = f.media_project("p");
  f.run("p", 0);
  EXPECT_EQ(f.stages(), (Steps{"queue", "words", "phrases", "error"}));
  EXPECT_EQ(read_project(folder)["err"], "no_styles");
  EXPECT_TRUE(fs::is_regular_file(folder / "words.json"));
  EXPECT_TRUE(fs::is_regular_file(folder / "resp.txt"));
  EXPECT_EQ(read_project(folder)["phrases_ok"], true);
}

TEST(SubsJob, UsedUpAllowanceSetsLeftToZeroForToday) {
  PassFixture f;
  // The first word, "limit", becomes err and the rest err_text. This code also replaces the stored
  // left of 7 with 0 and the old left_day with today's.
  zv::testing::set_fake_subs_plan(f.studio(), parse(R"({"phrases": {"lines": ["ERR limit нет минут"]}})"));
  const auto folder = f.media_project("p", R"(, "left": 7, "left_day": 3)");
  f.run("p", 0);
  const auto project = read_project(folder);
  EXPECT_EQ(project["state"], "error");
  EXPECT_EQ(project["err"], "limit");
  EXPECT_EQ(project["err_text"], "нет минут");
  EXPECT_EQ(project["left"], 0);
  EXPECT_EQ(project["left_day"], today());
  const auto last = f.events->named("subs-progress").back().payload;
  EXPECT_EQ(last.dump(), R"({"id":"p","stage":"error","pct":0.0,"text":"limit"})");
  EXPECT_NE(f.log.find("subs: p — ошибка limit нет минут"), std::string::npos) << f.log;
}

TEST(SubsJob, ACancelledJobEndsStoppedWithNothingLogged) {
  PassFixture f;
  zv::testing::set_fake_subs_plan(f.studio(), parse(R"({"job": {"lines": ["PROGRESS job 0.1"], "hang": true}})"));
  const auto folder = f.media_project("p");
  ::testing::internal::CaptureStdout();
  // Queued by hand because f.run() joins, and with a hanging engine that would block before the
  // cancel is reached.
  queue_subs_job(f.state, "p", 0, std::nullopt);
  // The third call is the job step, after words and phrases, so the cancel arrives while it hangs.
  // The wait gives up after about 10 s.
  for (int i = 0; i < 1000 && f.calls(folder).size() < 3; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  cancel_job(f.state, "p");
  f.join();
  const auto log = ::testing::internal::GetCapturedStdout();
  const auto project = read_project(folder);
  EXPECT_EQ(project["state"], "stopped");
  EXPECT_EQ(project["err"], "");
  EXPECT_EQ(log.find("ошибка"), std::string::npos) << log;
  EXPECT_EQ(f.stages().back(), "stopped");
}

TEST(SubsJob, AllowanceFromThePhrasesText) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"17", 17}, {"+5", 5}, {"-1", -1}, {"17 минут осталось", 17}, {"  8\t", 8},
      {"-2", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"++5", std::nullopt},
      {"5x", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  // The first word must be a whole number with at most one sign and no less than -1: "17 минут
  // осталось" gives 17, while "-2", "5x" and a number too big for 64 bits give nothing.
  for (const auto& [text, left] : cases) EXPECT_EQ(allowance_from_done(text), left) << text;
}

TEST(SubsJob, LooksFromTheCatalogue) {
  // Fields are split at tabs, and the look is built from the second, third and sixth. For s2 the
  // first line is too short and the next has an empty field, so the third gives look=grp/lk&vfx=v
  // with its \r removed, and the fourth comes too late.
  const std::string catalog =
      "s1\tfx\tglow\tN\te\t\n"         // empty field 6: "-"
      "s2\tfx\tglow\tN\te\n"           // five fields: no look from this line
      "s2\t\tglow\tN\te\tv\n"          // empty field 2
      "s2\tgrp\tlk\tN\te\tv\r\n"       // the first valid line for s2
      "s2\tother\tlk\tN\te\tv\n";
  EXPECT_EQ(catalog_look(catalog, "s1"), "look=fx/glow&vfx=-&enter=none&exit=own");
  EXPECT_EQ(catalog_look(catalog, "s2"), "look=grp/lk&vfx=v&enter=none&exit=own");
  EXPECT_EQ(catalog_look(catalog, "s3"), std::nullopt);
  // An id has 1 to 39 characters. Letters, digits, "-" and "_" pass, while a space, a slash or a
  // non-ASCII letter fails.
  for (const char* bad : {"", "a b", "ä", "x/y"}) EXPECT_FALSE(is_style_id(bad)) << bad;
  EXPECT_FALSE(is_style_id(std::string(40, 'a')));
  EXPECT_TRUE(is_style_id(std::string(39, 'a')));
  EXPECT_TRUE(is_style_id("Neon-2_b"));
}

// A timeline project: the timeline check, the titles placed, and a style chosen while the job
// ran giving one more pass that renders and places clips instead, keeping the user's edits.
TEST(SubsJob, ATimelineProjectIsPlacedAndARestyleDuringTheJobMakesOneMorePass) {
  PassFixture f;
  const auto folder = f.make_project("t", R"({"kind": "timeline", "project": "P", "timeline": "T", "recipe": "base"})");
  f.write(folder / "words.json", "{}");
  f.write(folder / "resp.txt", "x");
  f.write(folder / "project.json",
          R"({"kind": "timeline", "project": "P", "timeline": "T", "recipe": "base", "phrases_ok": true})");
  f.bridge = [&](std::string_view op, const json::Value&) -> Result<json::Value> {
    if (op == "timeline") return parse(R"({"project": "P", "name": "T", "fps": 25, "segments": []})");
    if (op == "subs_titles") {
      // The titles were already made with "base", so the stored recipe no longer matches what this
      // pass used, and the runner goes round once more.
      update_project(f.state, folder, [](json::Value& p) { p["recipe"] = "neon"; });  // the user restyles now
      return parse(R"({"track": "V3", "kept_edits": 0, "lost_edits": 0})");
    }
    if (op == "subs_sync") return parse(R"({"track": "V3"})");
    return error("bad_cmd");
  };
  f.run("t", 0);
  EXPECT_EQ(f.stages(), (Steps{"queue", "titles", "place", "render", "place", "done", "done/1"}));
  // The second pass begins at restyle, with no second queue stage or timeline check.
  EXPECT_EQ(f.calls(folder), (Steps{"job D ''", "titles D base S", "restyle D look=fx/glow&vfx=glow&enter=none&exit=own",
                                    "render D S"}));
  EXPECT_EQ(f.bridge_ops, (Steps{"timeline", "subs_titles", "subs_sync"}));
  EXPECT_EQ(f.bridge_args[1]["keep"], false);
  EXPECT_EQ(f.bridge_args[2]["track"], "V3");  // the remembered track
  const auto project = read_project(folder);
  EXPECT_EQ(project["placed"], "V3");
  EXPECT_EQ(project["look_kind"], "fx");
  EXPECT_EQ(project["recipe"], "neon");
}

TEST(SubsJob, AnotherTimelineInResolveEndsTheJob) {
  PassFixture f;
  const auto folder = f.make_project("t", R"({"kind": "timeline", "project": "P", "timeline": "T"})");
  f.bridge = [](std::string_view, const json::Value&) -> Result<json::Value> {
    // The project names timeline "T" but the bridge reports "Other", which ends the job before the
    // engine is called.
    return *json::parse_json(R"({"project": "P", "name": "Other"})");
  };
  f.run("t", 0);
  EXPECT_EQ(read_project(folder)["err"], "other_timeline");
  EXPECT_TRUE(f.calls(folder).empty());
}

// Both threads change the same project, each a different field. If their read-change-write steps
// overlapped, one would write back an old copy and lose the other's field.
TEST(SubsJob, ARestyleRacingTheStageWritesKeepsBoth) {
  SubsFixture f;
  const auto folder = f.make_project("p", R"({"recipe": "base"})");
  std::thread stages([&] {
    for (int i = 0; i < 300; ++i) set_job_stage(f.state, folder, "p", i % 2 ? "words" : "phrases");
  });
  for (int i = 0; i < 300; ++i) {
    update_project(f.state, folder, [i](json::Value& p) { p["recipe"] = "s" + std::to_string(i); });
  }
  stages.join();
  const auto project = read_project(folder);
  EXPECT_EQ(project["recipe"], "s299");
  // The last i is 299, which is odd, so the final stage is "words".
  EXPECT_EQ(project["state"], "words");
}

}  // namespace
}  // namespace zv::subs
