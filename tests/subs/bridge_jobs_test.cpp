/*
 * Runs subtitle bridge jobs, their retry loop and the clip line parser against a scripted bridge.
 * The fixture plugs its own functions into state: a request is recorded in tasks and answered by
 * answer, and sleeping just advances a fake clock, so waits of many seconds cost no real time. A
 * test sets answer, runs a job, then checks both the result and what reached the bridge. The place
 * job also reads its clips and the engine's frame rate from files the test writes first.
 */
#include "subs/bridge_jobs.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/subs/subs_fixture.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SubsFixture;

// A bridge that answers from a script and records every task; a clock that moves only when the
// retry loop sleeps.
struct BridgeFixture : SubsFixture {
  struct Task {
    std::string op;
    json::Value args;
  };
  std::vector<Task> tasks;
  // Set this before a job reaches the bridge: calling an empty std::function throws.
  std::function<Result<json::Value>(const std::string& op, std::chrono::milliseconds now)> answer;
  std::chrono::milliseconds clock{0};

  // The functions put into state capture this, so a fixture must stay where it was built and not
  // be copied or moved.
  BridgeFixture() {
    state.bridge_task = [this](std::string_view op, const json::Value& args) {
      // Recorded before the answer is made, so refused attempts count too.
      tasks.push_back({std::string(op), args});
      return answer(std::string(op), clock);
    };
    state.now = [this] { return std::chrono::steady_clock::time_point(clock); };
    state.sleep = [this](std::chrono::milliseconds d) { clock += d; };
  }
};

// Dereferences the result unchecked, so the text must be valid JSON.
json::Value parse(std::string_view text) { return *json::parse_json(text); }

TEST(BridgeJobs, ABusyBridgeIsAskedAgainWithTheSameParameters) {
  BridgeFixture f;
  f.answer = [](const std::string&, std::chrono::milliseconds now) -> Result<json::Value> {
    if (now < 3s) return error("busy");
    return parse(R"({"path": "/f.png", "tc": "01:00:00:00"})");
  };
  auto result = subs_bridge_job(f.state, "frame", parse(R"({"path": "/f.png", "other": 1})"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(), R"({"path":"/f.png","tc":"01:00:00:00"})");
  EXPECT_EQ(f.tasks.size(), 13u);  // every 250 ms: 0 ... 3000 ms
  for (const auto& t : f.tasks) {
    EXPECT_EQ(t.op, "frame");
    EXPECT_EQ(t.args.dump(), R"({"path":"/f.png"})");
  }

  BridgeFixture busy;
  busy.answer = [](const std::string&, std::chrono::milliseconds) -> Result<json::Value> { return error("busy"); };
  EXPECT_EQ(bridge_task_with_retry(busy.state, "ping", json::Value::object()).error(), "busy");
  // 15 s in steps of 250 ms is 60 sleeps, plus the first attempt before any sleep: 61 tasks. The
  // retry then gives up and returns the bridge's last error.
  EXPECT_EQ(busy.tasks.size(), 61u);
  EXPECT_EQ(busy.clock, 15s);
}

TEST(BridgeJobs, ErrorCodesTheSubtitlesUse) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"no_answer", "offline"}, {"no_project", "no_timeline"}, {"offline", "offline"}, {"timeout", "timeout"}}) {
    BridgeFixture f;
    f.answer = [&](const std::string&, std::chrono::milliseconds) -> Result<json::Value> { return error(from); };
    EXPECT_EQ(subs_bridge_job(f.state, "timeline", json::Value::object()).error(), to);
  }
  BridgeFixture f;
  f.answer = [](const std::string&, std::chrono::milliseconds) -> Result<json::Value> { return json::Value(); };
  // An operation this function does not know is refused before the bridge is asked.
  EXPECT_EQ(subs_bridge_job(f.state, "render", json::Value::object()).error(), "bad_cmd");
  EXPECT_TRUE(f.tasks.empty());
}

TEST(BridgeJobs, TheTimelineSegmentsGainTheirPlainNames) {
  BridgeFixture f;
  f.answer = [](const std::string&, std::chrono::milliseconds) -> Result<json::Value> {
    return parse(R"({"name": "T", "segments": [{"file": "/a.wav", "src_in": 1, "src_out": 2.5, "rec": 0, "track": 1,
                     "path": "old"}, {"file": "/b.wav"}, 7]})");
  };
  auto result = subs_bridge_job(f.state, "timeline", json::Value::object());
  ASSERT_TRUE(result);
  // Each segment object gains path, in, out and at, copied from file, src_in, src_out and rec. The
  // old keys stay, the earlier path "old" is overwritten, absent sources give null, and the 7,
  // which is no object, passes unchanged.
  EXPECT_EQ((*result)["segments"].dump(),
            R"([{"file":"/a.wav","src_in":1,"src_out":2.5,"rec":0,"track":1,"path":"/a.wav","in":1,"out":2.5,"at":0},)"
            R"({"file":"/b.wav","path":"/b.wav","in":null,"out":null,"at":null},7])");
  EXPECT_EQ(f.tasks[0].op, "timeline");
  EXPECT_EQ(f.tasks[0].args.dump(), "{}");
}

TEST(BridgeJobs, ClipLines) {
  struct Case {
    const char* line;
    double scale;
    const char* clip;  // nullptr: no clip
  };
  // A line is file, start and length, separated by tabs. Both numbers are multiplied by the scale
  // and rounded, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A length above zero becomes
  // at least 1, so 0.2 * 2 = 0.4 still yields one frame, but a length of 0 gives no clip. 1e400
  // overflows to infinity, which JSON shows as null.
  const Case cases[] = {
      {"/c/1.mov\t10\t0", 1, nullptr},
      {"/c/1.mov\t10.4\t2.5", 1, R"({"file":"/c/1.mov","frame":10.0,"frames":3.0})"},
      {"/c/1.mov\t12.5\t0.2", 2, R"({"file":"/c/1.mov","frame":25.0,"frames":1.0})"},
      {" /c/1.mov \t 4 \t 5 \r", 1, R"({"file":"/c/1.mov","frame":4.0,"frames":5.0})"},
      {"/c/1.mov\t1\t2\textra", 1, nullptr},
      {"/c/1.mov\t1", 1, nullptr},
      {"\t1\t2", 1, nullptr},
      {"/c/1.mov\tx\t2", 1, nullptr},
      {"/c/1.mov\t-2.5\t2", 1, R"({"file":"/c/1.mov","frame":-3.0,"frames":2.0})"},
      {"/c/1.mov\t1e400\t2", 1, R"({"file":"/c/1.mov","frame":null,"frames":2.0})"},
  };
  for (const auto& c : cases) {
    const auto clip = parse_clip_line(c.line, c.scale);
    EXPECT_EQ(clip ? clip->dump() : std::string("none"), c.clip ? c.clip : "none") << c.line;
  }
}

TEST(BridgeJobs, PlaceScalesToTheTimelineRate) {
  struct Case {
    double timeline_fps, engine_fps;
    const char* clips;
  };
  // The scale is the timeline rate divided by the engine rate. With 50 / 25 = 2, frame 10 becomes
  // 20 and length 4 becomes 8. With 23.98 / 23.976 the factor is so close to 1 that rounding
  // leaves 10 and 4 as they were.
  const Case cases[] = {
      {50, 25, R"([{"file":"/c/1.mov","frame":25.0,"frames":1.0},{"file":"/c/2.mov","frame":20.0,"frames":8.0}])"},
      {23.98, 23.976, R"([{"file":"/c/1.mov","frame":13.0,"frames":1.0},{"file":"/c/2.mov","frame":10.0,"frames":4.0}])"},
  };
  for (const auto& c : cases) {
    BridgeFixture f;
    f.answer = [](const std::string&, std::chrono::milliseconds) -> Result<json::Value> {
      return parse(R"({"track": "Субтитры 2", "missing": 1})");
    };
    const auto folder = f.make_project("p");
    f.write(folder / "job" / "job.json", R"({"fps": )" + std::to_string(c.engine_fps) + "}");
    // Two of the four lines become clips; the malformed one and the one of zero length are
    // skipped. This is why the message below counts out of 2.
    f.write(folder / "clips.tsv", "/c/1.mov\t12.5\t0.2\r\n/c/2.mov\t10\t4\nbad line\n/c/3.mov\t1\t0\n");
    json::Value params = json::Value::object();
    params["fps"] = c.timeline_fps;
    params["clips"] = (folder / "clips.tsv").string();
    params["track"] = "Субтитры 2";
    ::testing::internal::CaptureStdout();
    auto answer = subs_bridge_job(f.state, "place", params);
    // Capture ends before the first ASSERT, which could leave the test with stdout still
    // redirected.
    const auto out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer);
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.tasks[0].op, "subs_sync");
    EXPECT_EQ(f.tasks[0].args.dump(), std::string(R"({"track":"Субтитры 2","name":"Субтитры","clips":)") + c.clips + "}");
    EXPECT_NE(out.find("subs: мост не поставил 1 клип(ов) из 2"), std::string::npos) << out;
  }
  BridgeFixture f;
  f.answer = [](const std::string&, std::chrono::milliseconds) -> Result<json::Value> { return json::Value(); };
  const auto folder = f.make_project("p");
  f.write(folder / "clips.tsv", "/c/3.mov\t1\t0\n");
  // A list whose clips all have zero length is treated like no list at all: an error, and no task
  // sent.
  EXPECT_EQ(subs_bridge_job(f.state, "place", parse(R"({"clips": ")" + (folder / "clips.tsv").string() + R"("})")).error(),
            "no_out");
  EXPECT_EQ(subs_bridge_job(f.state, "place", json::Value::object()).error(), "no_out");
  EXPECT_TRUE(f.tasks.empty());
}

TEST(BridgeJobs, RemoveAndTitles) {
  BridgeFixture f;
  f.answer = [](const std::string& op, std::chrono::milliseconds) -> Result<json::Value> {
    if (op == "subs_remove") return error("no_track");
    return parse(R"({"track": "T", "failed": 2})");
  };
  EXPECT_EQ(subs_bridge_job(f.state, "remove", json::Value::object())->dump(), R"({"ok":true,"removed":0})");
  EXPECT_TRUE(f.tasks.empty());
  // The bridge answers no_track here, yet the job succeeds with nothing removed, so removing twice
  // is harmless to the caller. Without a track name, as above, the bridge is not asked.
  EXPECT_EQ(subs_bridge_job(f.state, "remove", parse(R"({"track": "T", "x": 1})"))->dump(), R"({"ok":true,"removed":0})");
  ASSERT_EQ(f.tasks.size(), 1u);
  EXPECT_EQ(f.tasks[0].args.dump(), R"({"track":"T"})");

  const auto params = parse(R"({"track": "T", "titles": [{"frame": 1, "frames": 2}], "keep": true})");
  ::testing::internal::CaptureStdout();
  // Titles the bridge could not fill are reported on stdout and do not fail the job.
  EXPECT_TRUE(subs_bridge_job(f.state, "titles", params));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("subs: мост не заполнил 2 титр(ов)"), std::string::npos);
  EXPECT_EQ(f.tasks[1].op, "subs_titles");
  EXPECT_EQ(f.tasks[1].args, params);
}

}  // namespace
}  // namespace zv::subs
