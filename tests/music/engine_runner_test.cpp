#include "music/engine_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/log.h"
#include "subs/engine_runner.h"
#include "tests/music/music_fixture.h"

namespace zv::music {
namespace {

using testing::MusicFixture;

TEST(FitLines, ProgressDoneAndErrAsTheEngineSaysThem) {
  zv::testing::ScopedFakeEvents events;
  FitOutcome o;
  // Nine lines give five events: 1.7 is cut to 1, "abc", -3 and nan become 0, and "0.25 more" is
  // read up to the space. A bare PROGRESS, an INFO, an ERR without a code and an unknown word
  // change nothing.
  for (const char* line : {"PROGRESS 1.7", "  PROGRESS abc  ", "PROGRESS 0.25 more", "PROGRESS -3", "PROGRESS nan",
                           "PROGRESS", "INFO hello", "ERR", "DON"})
    apply_fit_line("p", line, o);
  std::vector<json::Value> pcts;
  for (const auto& e : events->named("music-progress")) {
    EXPECT_EQ(e.payload["stage"], "fit");
    pcts.push_back(e.payload["pct"]);
  }
  EXPECT_EQ(pcts, (std::vector<json::Value>{1.0, 0.0, 0.25, 0.0, 0.0}));
  EXPECT_FALSE(o.decided);

  apply_fit_line("p", "ERR bad_audio не удалось прочитать файл трека", o);
  ASSERT_TRUE(o.decided);
  // The first word after ERR is the code, and the rest of the line, spaces included, is the
  // message.
  EXPECT_EQ(o.error, subs::job_error("bad_audio", "не удалось прочитать файл трека"));
  apply_fit_line("p", "ERR lonely", o);
  EXPECT_EQ(o.error, subs::job_error("lonely", ""));
  apply_fit_line("p", "DONE whatever", o);  // the later line wins
  EXPECT_TRUE(o.decided);
  EXPECT_EQ(o.error, std::nullopt);
}

TEST(FitLines, OptionalTextsShowAsNoneOrSome) {
  // A missing text and one that is not valid UTF-8 look the same in the log.
  EXPECT_EQ(debug_optional_text(nullptr), "None");
  EXPECT_EQ(debug_optional_text("\xff"), "None");
  EXPECT_EQ(debug_optional_text("/usr/bin/python3"), "Some(\"/usr/bin/python3\")");
  EXPECT_EQ(debug_optional_text("a\"b\\c\nd\x01"), "Some(\"a\\\"b\\\\c\\nd\\u{1}\")");
}

// A short run (no service) of a project with no sections, through the stand-in engine.
struct ShortRun : MusicFixture {
  std::filesystem::path project = make_project("p");
  std::optional<subs::JobError> run(const std::string& fit) {
    write(project / "fit.txt", fit);
    return music_engine_runner(music, project, false, "p");
  }
};

TEST(FitEngine, TheEngineDecidesTheRunsOutcome) {
  ShortRun f;
  f.install_engine();
  EXPECT_EQ(f.run("INFO start\nPROGRESS 0.5\nDONE\n"), std::nullopt);
  EXPECT_EQ(zv::testing::read_text(f.project / "music" / "engine_args"), "music\nfit\n" + f.project.string() + "\n");
  // The engine's messages are Cyrillic, so Python is told to use UTF-8 whatever the locale.
  const auto env = zv::testing::read_text(f.project / "music" / "engine_env");
  EXPECT_NE(env.find("PYTHONUTF8=1\n"), std::string::npos);
  EXPECT_NE(env.find("PYTHONIOENCODING=utf-8\n"), std::string::npos);

  EXPECT_EQ(f.run("ERR bad one two three\n"), subs::job_error("bad", "one two three"));
  // The later line wins across a whole run too, so an ERR is not final until the output ends.
  EXPECT_EQ(f.run("ERR first\nDONE\n"), std::nullopt);
  EXPECT_EQ(f.run(""), subs::job_error("engine", "движок завершился без ответа"));
  // The line that is not UTF-8 ends the reading, so the DONE after it is not seen and the run
  // counts as unanswered.
  EXPECT_EQ(f.run("PROGRESS 0.1\n\xff\xfe\nDONE\n"), subs::job_error("engine", "движок завершился без ответа"));
  std::vector<std::string> five_short_runs;
  // Each of the five runs above reports the stages "tracks" and "fit", even those that fail.
  for (int i = 0; i < 5; ++i) five_short_runs.insert(five_short_runs.end(), {"tracks", "fit"});
  EXPECT_EQ(f.stages("p"), five_short_runs);
  EXPECT_TRUE(f.state.running_engines.empty());
}

TEST(FitEngine, ACancelBeforeTheStartStopsASilentEngineAtOnce) {
  ShortRun f;
  f.install_engine();
  subs::cancel_job(f.state, "p");
  const auto started = std::chrono::steady_clock::now();
  // The engine would print nothing for a minute, so the cancel must take effect without waiting
  // for a line.
  EXPECT_EQ(f.run("sleep 60\nDONE\n"), subs::job_error("stopped", ""));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(FitEngine, AMissingScriptIsNoEngineWithTheVariablesLogged) {
  ShortRun f;
  f.install_engine(false);
  setenv("ZV_MUSIC_PY", "/opt/py \"3\"", 1);
  unsetenv("ZV_MUSIC_SCRIPT");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(f.run("DONE\n"), subs::job_error("no_engine", ""));
  const auto log = ::testing::internal::GetCapturedStdout();
  // The environment belongs to the whole process, so the variable is removed before the checks and
  // does not reach later tests.
  unsetenv("ZV_MUSIC_PY");
  EXPECT_NE(log.find("music: нет движка подгонки (ZV_MUSIC_PY=Some(\"/opt/py \\\"3\\\"\"), ZV_MUSIC_SCRIPT=None)"),
            std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(f.project / "music" / "engine_args"));
}

}  // namespace
}  // namespace zv::music
