// The timeline commands through the dispatcher, with the bridge scripted per task.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "records/files.h"
#include "subs/commands.h"
#include "subs/project_store.h"
#include "subs/quota.h"
#include "tests/subs/subs_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_service.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Dereferences the result unchecked, so it is meant for literals known to be valid JSON.
json::Value parse(std::string_view text) { return *json::parse_json(text); }

// The figures agree with each other: 240 frames at 24 per second last 10 seconds, and the start
// frame 86400 is 3600 seconds at that rate, which is the time code 01:00:00:00.
constexpr const char* kTimeline =
    R"({"project":"Фильм","name":"Монтаж 1","uid":"tl-1","fps":24,"start":86400,"frames":240,"dur":10,)"
    R"("segments":[],"subs_tracks":[],"music_tracks":[],"w":1920,"h":1080,"tc":"01:00:00:00"})";

// A dispatcher with the subtitle commands and a bridge answering each op by a function.
struct TimelineFixture : testing::SubsFixture {
  // Lives in the derived struct, so it is destroyed before the state in the base that its commands
  // work on.
  zv::testing::CommandHarness h;
  // The calls to the bridge in order, including those that got no answer.
  std::vector<std::pair<std::string, json::Value>> tasks;
  // Answers by op name. A test replaces an entry to change the reply, or erases it to act as a
  // bridge that does not respond.
  std::map<std::string, std::function<Result<json::Value>(const json::Value&)>> bridge;

  TimelineFixture() {
    bridge["timeline"] = [](const json::Value&) -> Result<json::Value> { return parse(kTimeline); };
    // The call is recorded before the answer is looked up, so an empty list proves that a command
    // did not reach the bridge at all. The lambda holds this, so a fixture must stay where it was
    // built.
    state.bridge_task = [this](std::string_view op, const json::Value& args) -> Result<json::Value> {
      tasks.emplace_back(std::string(op), args);
      const auto it = bridge.find(std::string(op));
      if (it == bridge.end()) return error("no_answer");
      return it->second(args);
    };
    // Tests go on changing the state after this point, for example its token or bridge answers,
    // and the commands see those changes.
    register_subs_commands(h.d(), state);
  }
  std::size_t count(std::string_view op) const {
    std::size_t n = 0;
    for (const auto& t : tasks) n += t.first == op;
    return n;
  }
  // The folder name that the store derives from the project and name in kTimeline, so the two have
  // to change together.
  fs::path film() const { return projects() / "Фильм — Монтаж 1"; }
};

TEST(SubsTimeline, ATimelineGetsItsProjectOnceAndThePollSeesIt) {
  TimelineFixture f;
  // The poll reports the id the project would have and a null proj, which lets a caller offer the
  // timeline before anything is on disk.
  auto before = f.h.call("subs_timeline");
  ASSERT_TRUE(before.ok) << before.value.dump();
  EXPECT_EQ(before.value["ok"], true);
  EXPECT_EQ(before.value["id"], "Фильм — Монтаж 1");
  EXPECT_TRUE(before.value["proj"].is_null());
  EXPECT_EQ(before.value["tl"]["uid"], "tl-1");
  EXPECT_FALSE(fs::exists(f.projects())) << "the poll creates nothing";

  const auto first = f.h.call("subs_attach");
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["id"], "Фильм — Монтаж 1");
  EXPECT_EQ(first.value["kind"], "timeline");
  EXPECT_EQ(first.value["state"], "new");
  const auto project = f.read(f.film() / "project.json");
  std::vector<std::string> keys;
  for (const auto& [k, v] : project.items()) keys.push_back(k);
  // The order is part of the check, as the record keeps its keys in the order they were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "project", "timeline", "name", "created", "recipe", "state", "left",
                                             "media"}));
  EXPECT_EQ(project["project"], "Фильм");
  EXPECT_EQ(project["timeline"], "Монтаж 1");
  EXPECT_EQ(project["left"], -2);
  // 1700000000 seconds after the Unix epoch is in November 2023, so this accepts a current time
  // and rejects a zero.
  EXPECT_GT(project["created"].get<std::uint64_t>(), 1700000000u);
  EXPECT_EQ(f.read(f.film() / "timeline.json"), parse(kTimeline));
  // The comparison above ignores layout; this one also fixes the exact text, so the bridge's
  // answer is stored whole and in its own key order.
  EXPECT_EQ(zv::testing::read_text(f.film() / "timeline.json"), json::to_pretty_json(parse(kTimeline)));
  for (const auto& e : fs::directory_iterator(f.film())) {
    EXPECT_EQ(e.path().extension(), ".json") << "no temporary file left: " << e.path();
  }

  // The second call writes nothing: a changed record and timeline stay as they are.
  f.write(f.film() / "project.json", R"({"kind":"timeline","state":"done","name":"Монтаж 1"})");
  f.write(f.film() / "timeline.json", "{}");
  // Had the call created the record again, the state would be "new" and timeline.json would be
  // full again.
  const auto second = f.h.call("subs_attach");
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value["state"], "done");
  EXPECT_EQ(zv::testing::read_text(f.film() / "timeline.json"), "{}");
  const auto third = f.h.call("subs_attach");
  EXPECT_EQ(third.value, second.value) << "the same record";

  const auto after = f.h.call("subs_timeline");
  // Poll and attach describe the project by the same object, so a caller can use either one.
  EXPECT_EQ(after.value["proj"], second.value);
}

TEST(SubsTimeline, ResolveClosedAnswersOfflineAndWritesNothing) {
  TimelineFixture f;
  // Without this entry the bridge answers "no_answer". The poll turns that into a successful reply
  // with ok false, while attach fails with the same word as its error.
  f.bridge.erase("timeline");
  const auto poll = f.h.call("subs_timeline");
  ASSERT_TRUE(poll.ok);
  EXPECT_EQ(poll.value.dump(), R"({"ok":false,"err":"offline"})");
  const auto attach = f.h.call("subs_attach");
  EXPECT_FALSE(attach.ok);
  EXPECT_EQ(attach.value, "offline");
  EXPECT_FALSE(fs::exists(f.projects()));

  f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> { return error("no_project"); };
  EXPECT_EQ(f.h.call("subs_timeline").value["err"], "no_timeline");
  // An exception from the bridge has to stop inside the poll: the call still succeeds and reports
  // "panic" in the usual form.
  f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> { throw std::runtime_error("boom"); };
  const auto panic = f.h.call("subs_timeline");
  ASSERT_TRUE(panic.ok);
  EXPECT_EQ(panic.value.dump(), R"({"ok":false,"err":"panic"})");
}

TEST(SubsTimeline, NamesAreCleanedAndTimelinesOfOneNameShareAProject) {
  TimelineFixture f;
  f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> {
    // The colon and the slash become spaces, the double space after the colon shrinks to one and
    // the final dots go, which leaves "Монтаж 1 2".
    return parse(R"({"project":"Фильм","name":"Монтаж: 1/2..."})");
  };
  const auto a = f.h.call("subs_attach");
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["id"], "Фильм — Монтаж 1 2");
  f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> {
    // JSON reads the two backslashes as one, and that also becomes a space. Both timelines thus
    // reach the same id, and the second attach opens the project made by the first.
    return parse(R"({"project":"Фильм","name":"Монтаж 1\\2"})");
  };
  EXPECT_EQ(f.h.call("subs_attach").value["id"], "Фильм — Монтаж 1 2");
  // A project that is a number counts as no text, and there is no name either, so only the
  // fallback name remains.
  f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> { return parse(R"({"project":7})"); };
  EXPECT_EQ(f.h.call("subs_timeline").value["id"], "Таймлайн");
}

// A finished timeline project in the fixture's folder.
fs::path finished(TimelineFixture& f, const std::string& extra = "") {
  // The folder and the timeline name match kTimeline, so the check for the right timeline passes
  // unless a test changes the bridge. The extra text goes in before the closing brace and must
  // start with a comma, as in ,"look_kind":"fx".
  const auto folder = f.make_project("Фильм — Монтаж 1", R"({"kind":"timeline","project":"Фильм","timeline":"Монтаж 1",)"
                                                          R"("name":"Монтаж 1","state":"done")" + extra + "}");
  f.write(folder / "timeline.json", kTimeline);
  return folder;
}

TEST(SubsTimeline, PlaceRefusesWhatCannotBePlacedAndContactsNothing) {
  TimelineFixture f;
  EXPECT_EQ(f.h.call("subs_place", parse(R"({"id":"a/b"})")).value, "bad_id");
  EXPECT_EQ(f.h.call("subs_place", parse(R"({"id":"nothing"})")).value, "gone");
  const auto folder = finished(f);
  EXPECT_EQ(f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})")).value, "no_out");
  // Gives the project something to place, so the next call gets past "no_out" and meets the
  // running job instead.
  f.write(folder / "clips.tsv", "/c/1.png\t0\t24\n");
  f.state.active_subs_jobs.insert("Фильм — Монтаж 1");
  EXPECT_EQ(f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})")).value, "busy");
  // The four refusals so far are decided from the disk and the job set alone, before the bridge is
  // asked.
  EXPECT_TRUE(f.tasks.empty());
  f.state.active_subs_jobs.clear();

  f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> {
    return parse(R"({"project":"Фильм","name":"Монтаж 2"})");
  };
  // The record belongs to "Монтаж 1" while the open timeline is "Монтаж 2". Placing here would put
  // the subtitles into the wrong timeline.
  EXPECT_EQ(f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})")).value, "other_timeline");
  f.bridge.erase("timeline");
  EXPECT_EQ(f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})")).value, "offline");
  // An error text that is not one of the known words is reported as "bridge", without its details.
  f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> { return error("resolve|x"); };
  EXPECT_EQ(f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})")).value, "bridge");
  // The timeline was asked for several times, but neither placing op was sent, and the record
  // shows no placement.
  EXPECT_EQ(f.count("subs_sync") + f.count("subs_titles"), 0u);
  EXPECT_FALSE(read_project(folder).contains("placed"));
}

TEST(SubsTimeline, PlaceRunsClipsForTheFxLookAndTitlesOtherwise) {
  TimelineFixture f;
  const auto folder = finished(f, R"(,"look_kind":"fx")");
  f.write(folder / "clips.tsv", "/c/1.png\t0\t24\n");
  f.bridge["subs_sync"] = [](const json::Value&) -> Result<json::Value> { return parse(R"({"track":"Субтитры 2"})"); };
  const auto placed = f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})"));
  ASSERT_TRUE(placed.ok) << placed.value.dump();
  EXPECT_EQ(f.count("subs_sync"), 1u);
  // The track name comes from the bridge's answer and goes both into the reply and into the
  // record, where removal later finds it.
  EXPECT_EQ(placed.value["placed"], "Субтитры 2");
  EXPECT_EQ(read_project(folder)["placed"], "Субтитры 2");

  // The fx look with a clips.tsv that lists no clip: the placement is refused, the reply succeeds.
  f.write(folder / "clips.tsv", "");
  // Once the placement has started, its failure is stored as place_err and the command still
  // succeeds, so callers have to look at that field and not just at ok.
  const auto empty = f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})"));
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  EXPECT_EQ(read_project(folder)["place_err"], "no_out");
  // Still the one call from before: the empty list was noticed without asking the bridge.
  EXPECT_EQ(f.count("subs_sync"), 1u);

  // Only clips.tsv and no look: the titles placement has no phrases and is refused.
  update_project(f.state, folder, [](json::Value& p) { p.erase("look_kind"); });
  const auto refused = f.h.call("subs_place", parse(R"({"id":"Фильм — Монтаж 1"})"));
  ASSERT_TRUE(refused.ok) << refused.value.dump();
  // A failed attempt must not erase the earlier track name, because those subtitles are still in
  // the timeline.
  EXPECT_EQ(read_project(folder)["placed"], "Субтитры 2") << "kept";
  EXPECT_FALSE(read_project(folder)["place_err"].get<std::string>().empty());
}

TEST(SubsTimeline, UnplaceClearsPlacedAndKeepsItWhenTheBridgeFails) {
  TimelineFixture f;
  const auto folder = finished(f);
  const auto never = f.h.call("subs_unplace", parse(R"({"id":"Фильм — Монтаж 1"})"));
  ASSERT_TRUE(never.ok) << never.value.dump();
  EXPECT_TRUE(f.tasks.empty()) << "nothing placed: Resolve is not asked";
  // Even without a track the key is written, as an empty text, so the record says plainly that
  // nothing is placed.
  EXPECT_EQ(read_project(folder)["placed"], "");

  update_project(f.state, folder, [](json::Value& p) { p["placed"] = "Субтитры"; p["kept_edits"] = 2; });
  f.bridge["subs_remove"] = [](const json::Value&) -> Result<json::Value> { return error("busy"); };
  f.state.busy_retry_pause = 1ms;
  f.state.sleep = [](std::chrono::milliseconds) {};
  auto clock = std::chrono::steady_clock::now();
  // Each reading of the clock is a second later than the one before, and the sleep returns at
  // once. A command that waits for a busy bridge therefore reaches its time limit without real
  // waiting.
  f.state.now = [&clock] { return clock += 1s; };
  const auto failed = f.h.call("subs_unplace", parse(R"({"id":"Фильм — Монтаж 1"})"));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "busy");
  // Clearing the name here would lose the only note of which track to remove, and a later attempt
  // could not find it.
  EXPECT_EQ(read_project(folder)["placed"], "Субтитры") << "still placed";

  f.bridge["subs_remove"] = [](const json::Value& args) -> Result<json::Value> {
    EXPECT_EQ(args["track"], "Субтитры");
    // The track being gone already is what the caller wanted, so this error counts as success and
    // placed is cleared. The other keys, such as kept_edits, stay.
    return error("no_track");  // the user deleted the track
  };
  const auto gone = f.h.call("subs_unplace", parse(R"({"id":"Фильм — Монтаж 1"})"));
  ASSERT_TRUE(gone.ok) << gone.value.dump();
  EXPECT_EQ(read_project(folder)["placed"], "");
  EXPECT_EQ(read_project(folder)["kept_edits"], 2);
}

TEST(SubsTimeline, FramesAlternateAndAFailedGrabLeavesItsTargetDeleted) {
  TimelineFixture f;
  std::string tc = "01:00:00:05";
  bool write = true;
  // Reads tc and write by reference, so the test changes the bridge's behaviour between calls just
  // by setting them.
  f.bridge["frame"] = [&](const json::Value& args) -> Result<json::Value> {
    const auto path = args["path"].get<std::string>();
    if (write) f.write(path, "JPEG");
    json::Value answer = json::Value::object();
    answer["path"] = path;
    if (!tc.empty()) answer["tc"] = tc;
    return answer;
  };
  const auto dir = f.studio() / "subs_frame";
  const auto one = f.h.call("subs_frame");
  ASSERT_TRUE(one.ok) << one.value.dump();
  EXPECT_EQ(one.value.dump(), R"({"path":")" + (dir / "frame0.jpg").string() + R"(","tc":"01:00:00:05"})");
  tc.clear();
  const auto two = f.h.call("subs_frame");
  EXPECT_EQ(two.value["path"], (dir / "frame1.jpg").string());
  EXPECT_TRUE(two.value["tc"].is_null()) << "no time code from the bridge";
  // The third grab returns to frame0.jpg. With two names in turn, the picture from the call before
  // is not overwritten by the next one.
  EXPECT_EQ(f.h.call("subs_frame").value["path"], (dir / "frame0.jpg").string());

  // The bridge now reports success without writing. The command has to look for the file itself,
  // since the old picture under that name would otherwise pass for the new one.
  write = false;
  const auto empty = f.h.call("subs_frame");
  EXPECT_EQ(empty.value, "frame") << "success without a file";
  EXPECT_FALSE(fs::exists(dir / "frame1.jpg")) << "the old file was deleted first";
  f.bridge["frame"] = [](const json::Value&) -> Result<json::Value> { return error("no_project"); };
  const auto none = f.h.call("subs_frame");
  EXPECT_EQ(none.value, "no_timeline");
  // The failed grab before this had used up its turn with frame1.jpg, so this one aimed at
  // frame0.jpg and deleted it before asking.
  EXPECT_FALSE(fs::exists(dir / "frame0.jpg"));

  f.state.studio_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(f.h.call("subs_frame").value, "disk");
}

TEST(SubsQuota, NoAccountSendsNothing) {
  TimelineFixture f;
  // A working service is set up on purpose: the zero count then shows that the empty token stopped
  // the call, not a failed connection.
  zv::testing::FakeService service;
  f.state.service_url = [&] { return service.base_url(); };
  f.state.token = [] { return std::string(); };
  EXPECT_EQ(f.h.call("subs_quota").value, "no_account");
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(SubsQuota, TheServicesAnswerDecidesTheReply) {
  TimelineFixture f;
  zv::testing::FakeService service;
  f.state.service_url = [&] { return service.base_url(); };
  std::string body;
  // The handler reads body by reference, so one registration serves the whole table.
  service.on("POST", "/api_studio_subs.php", [&](const zv::testing::RecordedRequest&) {
    zv::testing::Reply r;
    r.status = 500;  // never looked at
    r.body = body;
    r.content_type = "text/plain";
    return r;
  });
  struct Case {
    std::string body;
    bool ok;
    std::string result;  // the reply's JSON, or the error text
  };
  const std::string long_line(100, 'x');
  // Success needs OK, optional blanks and then exactly one JSON object whose left is written as an
  // integer: 2.0 and 2e0 have whole values but are refused, while -1 passes. Other keys such as
  // plan are handed through. Without OK the error is the first line, less its line ending and cut
  // to 60 characters. Blanks before OK are skipped, yet a message that starts with a newline has
  // an empty first line and gives an empty error.
  const std::vector<Case> cases = {
      {R"(OK {"left":3})", true, R"({"left":3})"},
      {"\n  OK\r\n {\"left\":3,\"plan\":\"pro\"} \n", true, R"({"left":3,"plan":"pro"})"},
      {R"(OK {"left":-1})", true, R"({"left":-1})"},
      {R"(OK {"left":2.5})", false, "bad"},
      {R"(OK {"left":2.0})", false, "bad"},
      {R"(OK {"left":2e0})", false, "bad"},
      {R"(OK {"other":1})", false, "bad"},
      {R"(OK {"left":1} {"left":2})", false, "bad"},
      {"OK [1]", false, "bad"},
      {"OK", false, "bad"},
      {"Ошибка токена\nподробности", false, "Ошибка токена"},
      {"bad token\r\nmore", false, "bad token"},
      {long_line + "\nrest", false, std::string(60, 'x')},
      {"\nсообщение", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    body = c.body;
    const auto answer = f.h.call("subs_quota");
    EXPECT_EQ(answer.ok, c.ok) << c.body;
    EXPECT_EQ(answer.ok ? answer.value.dump() : answer.value.get<std::string>(), c.result) << c.body;
  }
  const auto last = service.last_request();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->header("user-agent"), "ZelvoApp/1.0");
  EXPECT_EQ(last->header("content-type"), "application/x-www-form-urlencoded");
  // The fields are compared as an ordered list, so token has to be sent before left.
  EXPECT_EQ(last->form_in_order, (std::vector<std::pair<std::string, std::string>>{{"token", "tok-123"}, {"left", "1"}}));
}

TEST(SubsQuota, ASilentOrAbsentServiceIsNet) {
  TimelineFixture f;
  zv::testing::FakeService service;
  zv::testing::Reply slow;
  slow.body = R"(OK {"left":1})";
  slow.delay = 3s;
  service.on("POST", "/api_studio_subs.php", slow);
  f.state.service_url = [&] { return service.base_url(); };
  // The service would give a valid answer after 3 seconds, ten times this limit, so only the
  // timeout can cause the error.
  f.state.quota_timeout = 300ms;
  EXPECT_EQ(f.h.call("subs_quota").value, "net");
  // Calls the request function directly, without the dispatcher. A refused connection gives the
  // same word as a timeout, so callers have one case for an unreachable service.
  EXPECT_EQ(subs_quota_task("http://127.0.0.1:9", "t", 2s).error(), "net") << "nobody listens";
}

}  // namespace
}  // namespace zv::subs
