#include "subs/engine_runner.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "tests/subs/subs_fixture.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SubsFixture;
using zv::testing::install_fake_subs_engine;
using zv::testing::set_fake_subs_plan;

json::Value plan(std::string_view text) { return *json::parse_json(text); }

// Ties job "p1" to the fixture's state. The job refers to info instead of keeping its own list, so
// tests can read f.info after a run.
struct RunnerFixture : SubsFixture {
  std::vector<std::string> info;
  JobContext job{state, "p1", info};

  RunnerFixture() { install_fake_subs_engine(studio()); }
  StepResult run(std::vector<std::string> args = {"subs", "words", "/m.mp4", "/dir"}) {
    return subs_spawn_engine(job, args);
  }
  std::vector<json::Value> progress() {
    std::vector<json::Value> out;
    for (auto& e : events->named("subs-progress")) out.push_back(e.payload);
    return out;
  }
};

// Builds the expected payload. Tests compare dump() texts, so the keys must be added in the order
// the runner writes them and pct must be a double: 0.0 and 0 give different text.
json::Value event(std::string_view stage, json::Value pct, std::string_view text) {
  json::Value v = json::Value::object();
  v["id"] = "p1";
  v["stage"] = stage;
  v["pct"] = std::move(pct);
  v["text"] = text;
  return v;
}

// PROGRESS takes a stage and an optional fraction, split at blanks. The fraction is held to 0..1,
// so 2 gives 1.0 and -3 gives 0.0; a missing or half-numeric one such as 0.5x counts as 0.0, and
// NaN becomes null. INFO drops exactly one space after the word. Lines without a stage or text,
// and unknown words, send nothing.
TEST(EngineRunner, ProgressAndInfoLines) {
  struct Case {
    std::string line;
    std::optional<json::Value> event;
  };
  const Case cases[] = {
      {"PROGRESS words 0.5", event("words", 0.5, "")},
      {"  PROGRESS words\t0.25  \r", event("words", 0.25, "")},
      {"PROGRESS words", event("words", 0.0, "")},
      {"PROGRESS words 2", event("words", 1.0, "")},
      {"PROGRESS words -3", event("words", 0.0, "")},
      {"PROGRESS words NaN", event("words", nullptr, "")},
      {"PROGRESS words inf", event("words", 1.0, "")},
      {"PROGRESS words 0.5x", event("words", 0.0, "")},
      {"PROGRESS 0.7", event("0.7", 0.0, "")},
      {"PROGRESS", std::nullopt},
      {"PROGRESS ", std::nullopt},
      {"INFO", std::nullopt},
      {"INFO hello", event("info", -1.0, "hello")},
      {"INFO  two spaces", event("info", -1.0, " two spaces")},
      {"NOISE here", std::nullopt},
      {"OK", std::nullopt},
  };
  for (const auto& c : cases) {
    RunnerFixture f;
    std::optional<StepResult> final_result;
    apply_engine_line(f.job, c.line, final_result);
    const auto got = f.progress();
    // None of these lines may settle the step, not even "OK"; that is left to DONE and ERR.
    EXPECT_FALSE(final_result) << c.line;
    if (c.event) {
      ASSERT_EQ(got.size(), 1u) << c.line;
      EXPECT_EQ(got[0].dump(), c.event->dump()) << c.line;
    } else {
      EXPECT_TRUE(got.empty()) << c.line;
    }
  }
  RunnerFixture f;
  std::optional<StepResult> final_result;
  apply_engine_line(f.job, "INFO heuristic split", final_result);
  apply_engine_line(f.job, "INFO  x", final_result);
  EXPECT_EQ(f.info, (std::vector<std::string>{"heuristic split", " x"}));
}

// DONE carries the trimmed rest of its line as the result and needs no space after the word, so
// "DONEx" yields "x". ERR takes its first word as the code and the rest as the text: "net no
// answer from server" splits into "net" and "no answer from server".
TEST(EngineRunner, FinalLines) {
  struct Case {
    std::vector<std::string> lines;
    StepResult result;
  };
  const Case cases[] = {
      {{"DONE /out/path.mov "}, StepResult::success("/out/path.mov")},
      {{"DONE"}, StepResult::success("")},
      {{"DONEx"}, StepResult::success("x")},
      {{"DONE a", "DONE b"}, StepResult::success("b")},
      {{"ERR quota"}, StepResult::failure(job_error("quota", ""))},
      {{"ERR net no answer from server"}, StepResult::failure(job_error("net", "no answer from server"))},
      {{"ERR net x", "DONE"}, StepResult::success("")},
      {{"DONE", "ERR late one"}, StepResult::failure(job_error("late", "one"))},
  };
  for (const auto& c : cases) {
    RunnerFixture f;
    std::optional<StepResult> final_result;
    // One optional is handed through the lines, so a later final line replaces an earlier one,
    // success or failure: "ERR net x" followed by "DONE" ends as a success.
    for (const auto& line : c.lines) apply_engine_line(f.job, line, final_result);
    ASSERT_TRUE(final_result) << c.lines[0];
    EXPECT_EQ(final_result->text, c.result.text) << c.lines[0];
    EXPECT_EQ(final_result->error, c.result.error) << c.lines[0];
  }
}

TEST(EngineRunner, RunsTheEngineWithItsEnvironmentAndLogsTheStep) {
  RunnerFixture f;
  set_fake_subs_plan(f.studio(), plan(R"({"words": {"lines": ["PROGRESS words 0.5", "INFO hi", "DONE  result "],
                                                    "stderr": "engine trace"}})"));
  ::testing::internal::CaptureStdout();
  const auto result = f.run();
  const auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.ok()) << result.error->code << result.error->text;
  EXPECT_EQ(result.text, "result");
  // The newline right after the step name shows that the step's paths stay out of the log line.
  EXPECT_NE(out.find("subs: p1 — subs words\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("tok-123"), std::string::npos);  // the environment is never logged

  const auto calls = zv::testing::fake_subs_calls(f.studio());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"].dump(), R"(["subs","words","/m.mp4","/dir"])");
  EXPECT_EQ(calls[0]["env"].dump(),
            R"({"ZS_STUDIO_TOKEN":"tok-123","ZS_STUDIO_API":"http://127.0.0.1:9/","PYTHONUTF8":"1","PYTHONIOENCODING":"utf-8"})");
  EXPECT_EQ(calls[0]["cwd"], (f.studio() / "helper" / "vidazodi").string());
  EXPECT_NE(zv::testing::read_text(f.studio() / "subs.log").find("engine trace"), std::string::npos);
  const auto events = f.progress();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].dump(), event("info", -1.0, "hi").dump());
  EXPECT_EQ(f.info, std::vector<std::string>{"hi"});
  EXPECT_TRUE(f.state.running_engines.empty());
}

TEST(EngineRunner, AnEngineLogThatCannotBeOpenedLosesOnlyTheErrors) {
  RunnerFixture f;
  // A directory with the log's name makes opening it as a file fail, and the step has to succeed
  // regardless.
  fs::create_directories(f.studio() / "subs.log");
  set_fake_subs_plan(f.studio(), plan(R"({"words": {"lines": ["DONE ok"], "stderr": "lost"}})"));
  EXPECT_EQ(f.run().text, "ok");
}

// With no final line the exit status decides: 0 is a success, while a non-zero exit or death by a
// signal gives the "engine" error.
TEST(EngineRunner, EndsWithoutAFinalLine) {
  struct Case {
    const char* plan;
    std::optional<JobError> error;
  };
  const Case cases[] = {
      {R"({"words": {"lines": ["PROGRESS words 1"]}})", std::nullopt},
      {R"({"words": {"lines": [], "exit": 1}})", job_error("engine", "движок завершился без ответа")},
      {R"({"words": {"lines": [], "signal": 9}})", job_error("engine", "движок завершился без ответа")},
      // A final line decides whatever the exit status.
      {R"({"words": {"lines": ["ERR quota none left"], "exit": 0}})", job_error("quota", "none left")},
      {R"({"words": {"lines": ["DONE"], "exit": 3}})", std::nullopt},
      // Invalid UTF-8 ends the reading: what came before and the exit decide.
      {R"({"words": {"lines": ["DONE early"], "hex": "ff fe 0a", "exit": 0}})", std::nullopt},
      {R"({"words": {"lines": [], "hex": "c3 28 0a 44 4f 4e 45 0a", "exit": 1}})",
       job_error("engine", "движок завершился без ответа")},
  };
  for (const auto& c : cases) {
    RunnerFixture f;
    set_fake_subs_plan(f.studio(), plan(c.plan));
    const auto result = f.run();
    EXPECT_EQ(result.error, c.error) << c.plan;
  }
  // The loop above compares errors only, so this run checks that the text of a DONE read before
  // the bad bytes survives.
  RunnerFixture f;
  set_fake_subs_plan(f.studio(), plan(R"({"words": {"lines": ["DONE early"], "hex": "ff 0a", "exit": 0}})"));
  EXPECT_EQ(f.run().text, "early");
}

TEST(EngineRunner, NoEngineWithoutTheExecutableOrItsScript) {
  {
    SubsFixture f;
    std::vector<std::string> info;
    EXPECT_EQ(subs_spawn_engine({f.state, "p1", info}, {"subs", "words"}).error, job_error("no_engine", ""));
    install_fake_subs_engine(f.studio(), zv::testing::EngineMarker::without_script);
    // An executable without its script is not enough: the path lookup itself comes back empty, so
    // nothing is started.
    EXPECT_FALSE(subs_engine_paths(f.state));
    EXPECT_EQ(subs_spawn_engine({f.state, "p1", info}, {"subs", "words"}).error, job_error("no_engine", ""));
    EXPECT_TRUE(zv::testing::fake_subs_calls(f.studio()).empty());
  }
  {
    SubsFixture f;
    f.state.studio_dir = [] { return std::optional<fs::path>(); };
    std::vector<std::string> info;
    EXPECT_EQ(subs_spawn_engine({f.state, "p1", info}, {"subs", "words"}).error, job_error("no_engine", ""));
  }
  {
    RunnerFixture f;
    // The file stays in place but loses its execute bit, so it is the start that fails. The code
    // is still "no_engine", now with the system's message as its text.
    fs::permissions(f.studio() / "helper" / "vidazodi" / "vidazodi", fs::perms::owner_read);
    const auto result = f.run();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "no_engine");
    EXPECT_NE(result.error->text.find("Permission denied"), std::string::npos) << result.error->text;
  }
}

// While app_handle_set is false no event goes out, but INFO text must still reach the job's list.
TEST(EngineRunner, EventsWaitForTheFirstSubtitleCommand) {
  RunnerFixture f;
  f.state.app_handle_set = false;
  std::optional<StepResult> final_result;
  apply_engine_line(f.job, "PROGRESS words 0.5", final_result);
  apply_engine_line(f.job, "INFO x", final_result);
  EXPECT_TRUE(f.progress().empty());
  EXPECT_EQ(f.info, std::vector<std::string>{"x"});
}

// The cancel mark is kept even though no engine is running at that moment, and the step heeds it
// before starting a process.
TEST(EngineRunner, CancelBeforeAStepStartsNothing) {
  RunnerFixture f;
  cancel_job(f.state, "p1");
  EXPECT_TRUE(is_cancelled(f.state, "p1"));
  EXPECT_EQ(f.run().error, job_error("stopped", ""));
  EXPECT_TRUE(zv::testing::fake_subs_calls(f.studio()).empty());
}

// Ids of the processes in group `pgid` that are still alive (zombies not counted).
std::vector<pid_t> live_members(pid_t pgid) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read (the read then fails with ESRCH): it is no member.
    std::string stat;
    try {
      std::ifstream in(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
      continue;
    }
    // The command name sits in parentheses and may itself hold spaces or ")", so the scan starts
    // after the last one: "12 (a) b) S 1 12" leaves " S 1 12", read as state S, parent 1, group
    // 12.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

// Polls until the group has no live member and the leader's own /proc entry has vanished. The
// second check is needed because a zombie is not counted as live but keeps its entry until it is
// reaped. Returns false once the limit has passed.
bool gone_within(pid_t pgid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (live_members(pgid).empty() && !fs::exists("/proc/" + std::to_string(pgid))) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Polls for about 5 s (500 tries, 10 ms apart) and returns 0 when no engine shows up. Values of 1
// or less are not taken for a process group.
pid_t wait_for_engine(SubsState& state, const std::string& id) {
  for (int i = 0; i < 500; ++i) {
    {
      // The lock ends with this block, before the sleep, so the runner can add its entry between
      // tries.
      std::lock_guard lock(state.engines_mutex);
      auto it = state.running_engines.find(id);
      if (it != state.running_engines.end() && it->second > 1) return it->second;
    }
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

// Each plan writes DONE but keeps something running: the engine itself, a child it left behind
// after exiting, or both. Cancel must end the whole group and outrank the DONE already written.
TEST(EngineRunner, CancelDuringAStepEndsTheWholeGroup) {
  for (const char* p : {R"({"words": {"lines": ["DONE fine"], "hang": true}})",
                        R"({"words": {"lines": ["DONE fine"], "grandchild": 60, "exit": 0}})",
                        R"({"words": {"lines": ["DONE fine"], "grandchild": 60, "hang": true}})"}) {
    RunnerFixture f;
    set_fake_subs_plan(f.studio(), plan(p));
    auto step = std::async(std::launch::async, [&] { return f.run(); });
    const pid_t pgid = wait_for_engine(f.state, "p1");
    ASSERT_GT(pgid, 1) << p;
    // Let the engine write its final line and start what it starts.
    for (int i = 0; i < 200 && zv::testing::fake_subs_calls(f.studio()).empty(); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    // A final line alone must not finish the step, nor may the engine's own exit while its child
    // still runs.
    ASSERT_EQ(step.wait_for(0ms), std::future_status::timeout) << p;
    cancel_job(f.state, "p1");
    ASSERT_EQ(step.wait_for(10s), std::future_status::ready) << p;
    EXPECT_EQ(step.get().error, job_error("stopped", "")) << p;
    EXPECT_TRUE(gone_within(pgid, 5s)) << p;
    EXPECT_TRUE(f.state.running_engines.empty());
  }
}

TEST(EngineRunner, ASecondEngineOfOneJobIsRefused) {
  RunnerFixture f;
  set_fake_subs_plan(f.studio(), plan(R"({"words": {"lines": [], "hang": true}})"));
  auto first = std::async(std::launch::async, [&] { return f.run(); });
  ASSERT_GT(wait_for_engine(f.state, "p1"), 1);
  // Waits until the first engine has recorded its call, so that the count of 1 at the end shows
  // that the second never started.
  for (int i = 0; i < 300 && zv::testing::fake_subs_calls(f.studio()).empty(); ++i) std::this_thread::sleep_for(10ms);
  std::vector<std::string> info;
  const auto second = subs_spawn_engine({f.state, "p1", info}, {"subs", "phrases", "/dir"});
  ASSERT_TRUE(second.error);
  EXPECT_EQ(second.error->code, "busy");
  cancel_job(f.state, "p1");
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get().error, job_error("stopped", ""));
  EXPECT_EQ(zv::testing::fake_subs_calls(f.studio()).size(), 1u);
}

TEST(EngineRunner, StopEditorKillsAndReapsIt) {
  SubsFixture f;
  platform::ChildSpec spec;
  spec.program = "sleep";
  spec.args = {"60"};
  auto child = platform::spawn_child(spec);
  ASSERT_TRUE(child);
  // The id is read before the move below takes the process out of child.
  const pid_t pid = child->pid();
  f.state.editors["p1"] = EditorEntry{std::make_shared<platform::ChildProcess>(std::move(*child)), 1, 1};
  stop_editor(f.state, "p2");
  EXPECT_EQ(f.state.editors.size(), 1u);
  stop_editor(f.state, "p1");
  EXPECT_TRUE(f.state.editors.empty());
  EXPECT_TRUE(gone_within(pid, 2s));
}

}  // namespace
}  // namespace zv::subs

namespace zv::subs {
namespace {

// The stand-in engine's steps leave the files a project's later steps and its listing read.
TEST(EngineRunner, TheStandInEngineWritesEachStepsFiles) {
  RunnerFixture f;
  const auto folder = f.make_project("p1");
  const auto dir = folder.string();
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"subs", "words", "/m.mp4", dir}, {"subs", "phrases", dir}, {"subs", "job", dir, ""},
           {"subs", "titles", dir, "base", (f.studio() / "subs").string()}, {"subs", "render", dir, "x"}}) {
    const auto result = f.run(args);
    EXPECT_TRUE(result.ok()) << args[1];
  }
  // The list gathers over the five runs, so exactly one INFO line may come from them together.
  EXPECT_EQ(f.info, std::vector<std::string>{"heuristic split"});
  for (const char* name : {"words.json", "resp.txt", "job/job.json", "titles.json", "clips.tsv", "clips/clip1.mov"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
  }
  EXPECT_GT(fs::file_size(folder / "out.mov"), 100u);
  EXPECT_NE(zv::testing::read_text(folder / "clips.tsv").find(dir + "/clips/clip1.mov\t10\t15"), std::string::npos);
}

}  // namespace
}  // namespace zv::subs
