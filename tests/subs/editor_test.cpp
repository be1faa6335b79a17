// The subtitle editor's life cycle, its status watcher and the forwarding of requests, through the
// dispatcher against the stand-in engine's editor (a real HTTP server on 127.0.0.1).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "subs/commands.h"
#include "subs/editor_launch.h"
#include "subs/editor_watcher.h"
#include "subs/engine_runner.h"
#include "subs/project_store.h"
#include "tests/subs/subs_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::args;

// Dereferences the result unchecked, so the text must be valid JSON.
json::Value parse(std::string_view text) { return *json::parse_json(text); }

// Whether the process is there and not a zombie left unreaped.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The line reads "pid (name) state ...", and the name may itself contain spaces or parentheses.
  // Searching for the last ')' skips it whole: in "42 (a) b) S 1" the state letter is two
  // characters after the second ')'.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}
// A killed process keeps its directory here until its parent waits for it, so absence shows that
// it was reaped, which process_alive alone cannot tell.
bool process_listed(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Polls every 20 ms and returns as soon as the condition holds, so the long limit costs time only
// on failure. The last call after the loop catches a condition that came true during the final
// sleep.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Runs the editor commands through the dispatcher against real child processes. Background threads
// are kept in threads so that the destructor can wait for them, and the short polling intervals
// keep the tests quick, while the long port wait leaves room for a slow start.
struct EditorFixture : testing::SubsFixture {
  testing::KeptThreads threads;
  zv::testing::CommandHarness h;
  std::vector<std::pair<std::string, json::Value>> tasks;
  std::mutex tasks_mutex;

  EditorFixture() {
    state.start_thread = threads.starter();
    state.editor_port_wait = 30s;
    state.editor_status_poll = 30ms;
    state.editor_watch_grace = 200ms;
    state.editor_close_poll = 30ms;
    state.fonts_dir = [this] { return std::optional(scratch.path() / "fonts"); };
    state.refresh_fonts = [](const fs::path&) {};
    // Can be called from a watcher thread while the test reads tasks, hence the lock. The track
    // named in this answer is what a timeline project later stores as placed.
    state.bridge_task = [this](std::string_view op, const json::Value& a) -> Result<json::Value> {
      std::lock_guard lock(tasks_mutex);
      tasks.emplace_back(std::string(op), a);
      return parse(R"({"track":"Субтитры 2","kept_edits":0,"lost_edits":0})");
    };
    zv::testing::install_fake_subs_engine(studio());
    zv::testing::install_fake_style_catalog(studio());
    register_subs_commands(h.d(), state);
  }
  // The order matters. Ids are copied under the lock and the editors stopped after it is released,
  // so threads that need the table can go on. Joining comes last because a watcher runs until its
  // table entry is gone or replaced; joining first could wait forever.
  ~EditorFixture() {
    std::vector<std::string> ids;
    {
      std::lock_guard lock(state.editors_mutex);
      for (const auto& [id, e] : state.editors) ids.push_back(id);
    }
    for (const auto& id : ids) stop_editor(state, id);
    threads.join_all();
  }

  // A finished project: project.json and job/job.json.
  fs::path finished(const std::string& id, const std::string& project = "{}") {
    const auto folder = make_project(id, project);
    write(folder / "job" / "job.json", R"({"fps":25})");
    return folder;
  }
  // Affects editors started afterwards; one that is already running keeps the plan it read. Set it
  // before open, or stop the editor first.
  void plan(const std::string& editor_plan) {
    json::Value steps = json::Value::object();
    steps["editor"] = parse(editor_plan);
    zv::testing::set_fake_subs_plan(studio(), steps);
  }
  // Filters the engine's recorded calls by their first argument, so other engine runs do not
  // disturb the counts.
  std::vector<json::Value> editor_calls() const {
    std::vector<json::Value> out;
    for (auto& c : zv::testing::fake_subs_calls(studio())) {
      if (c["args"][0] == "editor") out.push_back(c);
    }
    return out;
  }
  // Needs at least one recorded editor start, since back() on an empty vector is undefined.
  pid_t last_pid() const { return editor_calls().back()["pid"].get<pid_t>(); }
  // One JSON value per line. If the file does not exist, the stream fails at once and the list is
  // empty, which is how a test sees that no request arrived.
  std::vector<json::Value> requests() const {
    std::vector<json::Value> out;
    std::ifstream in(studio() / "helper" / "vidazodi" / "editor_requests.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(parse(line));
    return out;
  }
  zv::testing::Answer open(const std::string& id) { return h.call("subs_edit_open", args(R"({"id":")" + id + R"("})")); }
  // A body of nullptr leaves the key out, while the text "null" sends the key with a JSON null.
  // The two reach the command differently, and a test relies on the second form.
  zv::testing::Answer api(const std::string& id, const std::string& path, const char* body = nullptr) {
    json::Value a = json::Value::object();
    a["id"] = id;
    a["path"] = path;
    if (body) a["body"] = parse(body);
    return h.call("subs_edit_api", a);
  }
  std::vector<json::Value> progress() {
    std::vector<json::Value> out;
    for (auto& e : events->named("subs-progress")) out.push_back(e.payload);
    return out;
  }
};

TEST(SubsEditorPortLine, OnlyTheExactFormNamesAPort) {
  // The word PORT is matched with its case, exactly one number must follow, and blanks around both
  // are ignored. A single plus sign is allowed, and the number must fit 16 bits: 65535 passes,
  // while 65536 and 99999999999 give no port instead of wrapping round.
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
      {"PORT 8123", 8123},       {"  PORT   8123  ", 8123}, {"PORT +17", 17},         {"PORT 0", 0},
      {"PORT 65535", 65535},     {"\tPORT 1\r", 1},         {"PORT -1", std::nullopt}, {"PORT 65536", std::nullopt},
      {"PORT 12ab", std::nullopt}, {"PORTS 12", std::nullopt}, {"port 12", std::nullopt}, {"PORT", std::nullopt},
      {"PORT +", std::nullopt},  {"PORT 1 2", std::nullopt}, {"PORT ++1", std::nullopt}, {"PORT 99999999999", std::nullopt},
      {"x PORT 12", std::nullopt}};
  for (const auto& [line, port] : cases) EXPECT_EQ(editor_port_line(line), port) << line;
}

TEST(SubsEditor, OpensOnceRestartsAfterItsEndAndStartsWithItsCommandLine) {
  EditorFixture f;
  const auto media = f.scratch.path() / "Интервью.mp4";
  f.write(media, "movie");
  const auto folder = f.finished("p1", json::Value{{"media", media.string()}}.dump());
  // A leftover status from an earlier run. If opening did not delete it, the new watcher would
  // take "done" as news.
  f.write(folder / "edit" / "status.json", R"({"state":"done"})");

  const auto first = f.open("p1");
  ASSERT_TRUE(first.ok) << first.value.dump();
  ASSERT_TRUE(first.value.is_object());
  EXPECT_EQ(first.value.size(), 1u);
  const auto port = first.value["port"].get<int>();
  EXPECT_GT(port, 0);
  EXPECT_FALSE(fs::exists(folder / "edit" / "status.json")) << "the status of an earlier run is gone";

  auto calls = f.editor_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The arguments are positional: job folder, edit folder, styles folder, then the media path. The
  // name in Cyrillic also checks that the path arrives unharmed.
  EXPECT_EQ(calls[0]["args"], json::Value({"editor", (folder / "job").string(), (folder / "edit").string(),
                                            (f.studio() / "subs").string(), media.string()}));
  EXPECT_EQ(calls[0]["env"]["ZS_STUDIO_TOKEN"], "tok-123");
  EXPECT_EQ(calls[0]["env"]["ZS_STUDIO_API"], "http://127.0.0.1:9/");
  // These two variables make a Python program use UTF-8 whatever the system's locale is.
  EXPECT_EQ(calls[0]["env"]["PYTHONUTF8"], "1");
  EXPECT_EQ(calls[0]["env"]["PYTHONIOENCODING"], "utf-8");
  EXPECT_EQ(calls[0]["cwd"], (f.studio() / "helper" / "vidazodi").string());
  const pid_t pid = f.last_pid();
  EXPECT_TRUE(process_alive(pid));

  const auto again = f.open("p1");
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["port"], port);
  EXPECT_EQ(f.editor_calls().size(), 1u) << "a running editor is not started twice";

  ::kill(pid, SIGKILL);
  // The kill takes effect asynchronously. Without this wait the next open could still find the
  // editor running and hand back the old port. The entry stays in the table after the process
  // dies, so at() finds it.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(f.state.editors_mutex);
    return f.state.editors.at("p1").process->has_exited();
  }));
  const auto renewed = f.open("p1");
  ASSERT_TRUE(renewed.ok) << renewed.value.dump();
  EXPECT_NE(renewed.value["port"], port);
  EXPECT_EQ(f.editor_calls().size(), 2u);
  EXPECT_FALSE(process_listed(pid)) << "the ended editor was reaped";
  EXPECT_TRUE(process_alive(f.last_pid()));
}

TEST(SubsEditor, MediaThatIsNoExistingFileIsADash) {
  // A path to nothing, an empty string, a wrong type and a missing key all lead to the same dash.
  // The argument is kept in place rather than dropped, so the positions stay fixed.
  for (const std::string project : {R"({"media":"/no/such/file.mp4"})", R"({"media":""})", R"({"media":5})", "{}"}) {
    EditorFixture f;
    f.finished("p1", project);
    const auto opened = f.open("p1");
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    EXPECT_EQ(f.editor_calls().at(0)["args"][4], "-") << project;
  }
}

TEST(SubsEditor, WhatIsMissingIsNamedAndNothingStarts) {
  {
    EditorFixture f;
    f.make_project("nojob");
    f.make_project("dirjob");
    // A directory with the right name: merely existing is not enough, job.json must be a file.
    fs::create_directories(f.projects() / "dirjob" / "job" / "job.json");
    EXPECT_EQ(f.open("nojob").value, "no_job");
    EXPECT_EQ(f.open("dirjob").value, "no_job");
    EXPECT_EQ(f.open("missing").value, "gone");
    EXPECT_EQ(f.open("../x").value, "bad_id");
    fs::remove(f.studio() / "subs" / "catalog.tsv");
    f.finished("p1");
    EXPECT_EQ(f.open("p1").value, "no_styles");
    EXPECT_TRUE(f.editor_calls().empty());
  }
  {
    EditorFixture f;
    f.finished("p1");
    // A fixture of its own, with the styles still in place, so the engine is the one thing
    // lacking.
    fs::remove(f.studio() / "helper" / "vidazodi" / "vidazodi");
    EXPECT_EQ(f.open("p1").value, "no_engine");
  }
}

TEST(SubsEditor, NoPortKillsTheEditorAtOnceWhenItEndsAndAfterTheWaitWhenSilent) {
  EditorFixture f;
  f.finished("p1");
  // This editor ends without naming a port. The wait is 30 s, so finishing within 25 s shows that
  // the end of the process was noticed.
  f.plan(R"({"lines":["starting"],"exit":3})");
  const auto started = std::chrono::steady_clock::now();
  const auto ended = f.open("p1");
  EXPECT_FALSE(ended.ok);
  EXPECT_EQ(ended.value, "no_port");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 25s) << "not the whole wait";
  EXPECT_FALSE(process_listed(f.last_pid()));

  // This one stays alive and says nothing, so the time limit alone can end the wait. It is
  // shortened to 500 ms to keep the test fast.
  f.plan(R"({"silent":true})");
  f.state.editor_port_wait = 500ms;
  const auto silent = f.open("p1");
  EXPECT_EQ(silent.value, "no_port");
  EXPECT_FALSE(process_listed(f.last_pid())) << "the silent editor was killed and reaped";
  std::lock_guard lock(f.state.editors_mutex);
  // A failed open leaves no entry behind, so the next open starts afresh.
  EXPECT_TRUE(f.state.editors.empty());
}

TEST(SubsEditor, ThePortLineMayFollowNoiseAndTheOutputIsReadToItsEnd) {
  EditorFixture f;
  f.finished("p1");
  // Bytes that are no UTF-8 before and after the port line, a second port line, and more output
  // than a pipe holds: the reader skips, keeps the first port and keeps reading.
  f.plan(R"({"lines":["loading","PORT x"],"hex":"ff fe 0a","port_line":"  PORT  +{port} ","after":["PORT 1"],)"
         R"("after_hex":"c3 28 0a","flood":20000})");
  const auto opened = f.open("p1");
  ASSERT_TRUE(opened.ok) << opened.value.dump();
  // Port 1 comes from the second port line, so getting it would mean that a later line had
  // replaced the first.
  EXPECT_NE(opened.value["port"], 1);
  // The marker file appears once the flood is written. If the reader stopped at the port line, the
  // pipe would fill up, the editor would block in its write and the file would not come.
  EXPECT_TRUE(eventually([&] { return fs::exists(f.studio() / "helper" / "vidazodi" / "flood_done"); }))
      << "the editor wrote all its output";
  const auto state = f.api("p1", "/api/state");
  ASSERT_TRUE(state.ok) << state.value.dump();
  EXPECT_EQ(state.value["dur"], 12.5);
}

TEST(SubsEditor, TwoOpensAtOnceLeaveOneEditor) {
  EditorFixture f;
  f.finished("p1");
  // Both requests are sent before either answer is awaited, so they can overlap. The later one
  // must get the first one's port instead of starting a second process.
  auto a = f.h.send("subs_edit_open", args(R"({"id":"p1"})"));
  auto b = f.h.send("subs_edit_open", args(R"({"id":"p1"})"));
  const auto ra = a.get();
  const auto rb = b.get();
  ASSERT_TRUE(ra.ok && rb.ok) << ra.value.dump() << rb.value.dump();
  EXPECT_EQ(ra.value["port"], rb.value["port"]);
  const auto calls = f.editor_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(process_alive(calls[0]["pid"].get<pid_t>()));
}

TEST(SubsEditorApi, PathsOutsideTheFourAndMissingEditorsReachNothing) {
  EditorFixture f;
  f.finished("p1");
  for (const char* path : {"/api/state/", "/API/state", "/api/state?x=1", "/api/other", "", "api/state"}) {
    // No editor is open under this id, yet the answer is "bad path" and not "closed": the path is
    // checked before the editor is looked up. Matching is exact, so a trailing slash, a query or
    // another case is refused.
    EXPECT_EQ(f.api("nobody", path).value, "bad path") << path;
  }
  EXPECT_EQ(f.api("nobody", "/api/state").value, "closed");
  ASSERT_TRUE(f.open("p1").ok);
  EXPECT_EQ(f.api("p1", "/api/state/").value, "bad path");
  EXPECT_TRUE(f.requests().empty()) << "no traffic for refused calls";
}

TEST(SubsEditorApi, RequestsPassThroughAndAnswersMapToErrors) {
  EditorFixture f;
  f.finished("p1");
  // Planned before open, as the editor reads its plan when it starts.
  f.plan(R"({"answers":{"/api/preview":{"status":500,"body":{"error":"no frame"}}}})");
  ASSERT_TRUE(f.open("p1").ok);

  const auto state = f.api("p1", "/api/state");
  ASSERT_TRUE(state.ok) << state.value.dump();
  EXPECT_EQ(state.value["words"][0]["w"], "Привет");
  const auto applied = f.api("p1", "/api/apply", R"({"words":[{"w":"Пока","t":0.5,"o":0}],"events":[]})");
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  EXPECT_EQ(applied.value, parse(R"({"ok":true})"));
  EXPECT_EQ(f.api("p1", "/api/status", "null").ok, true);
  EXPECT_EQ(f.api("p1", "/api/preview").value, "no frame");

  // Four calls, four requests, in the order sent. A call with a body goes out as POST, one without
  // as GET.
  const auto sent = f.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_TRUE(sent[0]["body"].is_null());
  EXPECT_EQ(sent[1]["method"], "POST");
  // The body was recorded as text. Parsing both sides compares the content without depending on
  // spacing.
  EXPECT_EQ(parse(sent[1]["body"].get<std::string>()), parse(R"({"words":[{"w":"Пока","t":0.5,"o":0}],"events":[]})"));
  EXPECT_EQ(sent[2]["method"], "GET") << "a null body is no body";
  EXPECT_TRUE(sent[2]["body"].is_null());
}

TEST(SubsEditorApi, StatusAndBodyRules) {
  struct Case {
    const char* answer;
    bool ok;
    const char* expected;  // the value, or the error text
  };
  // On a failure status the error is the body's "error" member if that is a string, even an empty
  // one, and otherwise the plain word "error". On 200 or 201 any JSON is handed back as it is, not
  // just objects.
  const std::vector<Case> cases = {
      {R"({"status":500,"body":{"error":"broken"}})", false, R"("broken")"},
      {R"({"status":404,"body":{"note":"x"}})", false, R"("error")"},
      {R"({"status":500,"body":{"error":""}})", false, R"("")"},
      {R"({"status":500,"body":{"error":5}})", false, R"("error")"},
      {R"({"status":200,"body":[1,2]})", true, "[1,2]"},
      {R"({"status":201,"body":7})", true, "7"},
  };
  EditorFixture f;
  f.finished("p1");
  for (const auto& c : cases) {
    f.plan(json::Value{{"answers", {{"/api/preview", parse(c.answer)}}}}.dump());
    // The plan is read at the editor's start: each case gets its own editor.
    stop_editor(f.state, "p1");
    // Opening without the stop above would return the running editor with the previous answers. On
    // the first pass nothing is running, so stop_editor has to accept an id without an editor.
    ASSERT_TRUE(f.open("p1").ok);
    const auto got = f.api("p1", "/api/preview");
    EXPECT_EQ(got.ok, c.ok) << c.answer;
    EXPECT_EQ(got.value, parse(c.expected)) << c.answer;
  }

  f.plan(R"({"answers":{"/api/state":{"raw":"<html>"},"/api/status":{"delay":3,"body":{}}}})");
  stop_editor(f.state, "p1");
  ASSERT_TRUE(f.open("p1").ok);
  const auto not_json = f.api("p1", "/api/state");
  EXPECT_FALSE(not_json.ok);
  EXPECT_TRUE(not_json.value.get<std::string>().starts_with("error decoding response body")) << not_json.value.dump();
  // Lowered after the earlier requests, so they are not cut short. The planned answer takes 3 s,
  // ten times this limit.
  f.state.editor_api_timeout = 300ms;
  EXPECT_EQ(f.api("p1", "/api/status").value, "closed") << "an editor over the time limit";

  ::kill(f.last_pid(), SIGKILL);
  // The entry of the dead editor is still in the table, so the "closed" that follows comes from
  // the failed request and not from a missing entry.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(f.state.editors_mutex);
    return f.state.editors.at("p1").process->has_exited();
  }));
  EXPECT_EQ(f.api("p1", "/api/state").value, "closed") << "a dead editor refuses the connection";
}

// The watcher against a table entry of its own, without a process.
struct WatcherFixture : EditorFixture {
  std::thread watcher;
  fs::path folder;

  // The folder and the table entry are set before the thread starts, because the watcher reads
  // both and compares the entry's generation with its own.
  void start(std::uint64_t generation, const std::string& project = "{}") {
    folder = make_project("p1", project);
    enter(generation);
    watcher = std::thread([this, generation] { editor_status_watcher(state, folder, "p1", generation); });
  }
  // Overwrites an existing entry, which is how a test plays a reopened editor: same id, new
  // generation. The process pointer is null because the watcher is tested alone.
  void enter(std::uint64_t generation) {
    std::lock_guard lock(state.editors_mutex);
    state.editors["p1"] = EditorEntry{nullptr, 1, generation};
  }
  void remove() {
    std::lock_guard lock(state.editors_mutex);
    state.editors.erase("p1");
  }
  void status(const std::string& text) { write(folder / "edit" / "status.json", text); }
  // Waits for at least n events, so a test that must rule out extra ones calls settle and compares
  // the exact count.
  bool wait_events(std::size_t n) {
    return eventually([&] { return progress().size() >= n; });
  }
  // Long enough for several passes.
  void settle() { std::this_thread::sleep_for(state.editor_status_poll * 6); }
  // Removing the entry tells the watcher to end, so it must come before the join. Both happen
  // before the base destructor runs, which would otherwise pass this entry to stop_editor, and a
  // thread destroyed while still joinable terminates the program.
  ~WatcherFixture() {
    remove();
    if (watcher.joinable()) watcher.join();
  }
};

TEST(SubsEditorWatcher, EachNewStatusBecomesStateAndEventOnce) {
  WatcherFixture f;
  f.start(7, R"({"state":"done","err":"old"})");
  f.status(R"({"state":"render","pct":0.25})");
  ASSERT_TRUE(f.wait_events(1));
  EXPECT_EQ(f.progress()[0], parse(R"({"id":"p1","stage":"edit_render","pct":0.25,"text":""})"));
  // Read right after the event without a further wait, so this holds only if project.json is saved
  // before the event goes out.
  EXPECT_EQ(f.read(f.folder / "project.json")["state"], "render");

  f.status(R"({"state":"render","pct":0.25})");  // the same content again
  f.settle();
  EXPECT_EQ(f.progress().size(), 1u);

  f.status(R"({"state":"render", "pct":)");  // broken: skipped until rewritten
  f.settle();
  // State names are matched with their case, so "Render" is as unknown as "other". Neither
  // produces an event.
  f.status(R"({"state":"Render","pct":1})");
  f.settle();
  f.status(R"({"state":"other"})");
  f.settle();
  EXPECT_EQ(f.progress().size(), 1u);
  f.status(R"({"state":"render","pct":1})");
  // Each status is waited for before the next is written. The watcher polls the file, so a status
  // overwritten between two polls would be lost and the count would fall short.
  ASSERT_TRUE(f.wait_events(2));
  f.status(R"({"state":"render"})");
  ASSERT_TRUE(f.wait_events(3));
  f.status(R"({"state":"error"})");
  ASSERT_TRUE(f.wait_events(4));
  const auto events = f.progress();
  EXPECT_EQ(events[1]["pct"], 1.0);
  EXPECT_EQ(events[2]["pct"], 0.0);
  EXPECT_EQ(events[3], parse(R"({"id":"p1","stage":"edit_error","pct":0.0,"text":""})"));
  const auto project = f.read(f.folder / "project.json");
  // A failed edit puts the project back to done and not to an error state. The failure is told
  // through the event alone.
  EXPECT_EQ(project["state"], "done");
  EXPECT_EQ(project["err"], "old") << "a failed apply keeps the error";

  f.status(R"({"state":"error","error":"нет кадра"})");
  ASSERT_TRUE(f.wait_events(5));
  EXPECT_EQ(f.progress()[4]["text"], "нет кадра");
  f.status(R"({"state":"done"})");
  ASSERT_TRUE(f.wait_events(6));
  EXPECT_EQ(f.progress()[5], parse(R"({"id":"p1","stage":"done","pct":1.0,"text":"edit"})"));
  // A successful edit clears the old error, unlike the failed ones before it.
  EXPECT_EQ(f.read(f.folder / "project.json")["err"], "");
  EXPECT_TRUE(f.tasks.empty()) << "a media project is not placed";
}

TEST(SubsEditorWatcher, DoneOnATimelineProjectPlacesTheTitlesAnewFirst) {
  WatcherFixture f;
  f.start(1, R"({"kind":"timeline","state":"render","placed":"Субтитры"})");
  f.write(f.folder / "titles.json", R"({"fps":25,"clips":[{"frame":0,"frames":25,"text":"Привет"}]})");
  f.write(f.folder / "timeline.json", R"({"fps":25})");
  f.status(R"({"state":"done"})");
  ASSERT_TRUE(f.wait_events(1));
  std::lock_guard lock(f.tasks_mutex);
  ASSERT_EQ(f.tasks.size(), 1u);
  EXPECT_EQ(f.tasks[0].first, "subs_titles");
  EXPECT_EQ(f.tasks[0].second["keep"], false);
  // The request carries the track stored so far, "Субтитры". The bridge answers with "Субтитры 2",
  // and that name must be in project.json by the time the event is seen.
  EXPECT_EQ(f.tasks[0].second["track"], "Субтитры");
  const auto project = f.read(f.folder / "project.json");
  EXPECT_EQ(project["placed"], "Субтитры 2") << "placed before the event went out";
  EXPECT_EQ(project["state"], "done");
}

TEST(SubsEditorWatcher, EndsWhenItsEntryGoesOrIsReplacedButNotInItsGraceTime) {
  {
    WatcherFixture f;
    const auto started = std::chrono::steady_clock::now();
    f.start(3);
    f.remove();
    f.watcher.join();
    // The entry is gone almost at once, yet the watcher must last through its grace time. That
    // span lets it survive a moment in which the table has no entry for it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, f.state.editor_watch_grace);
  }
  {
    // A reopened editor: the old watcher ends, the new one alone takes up the status.
    WatcherFixture f;
    f.start(3);
    // The id is still in the table but with generation 4, so the watcher of generation 3 must
    // compare generations and not just look for the id.
    f.enter(4);
    f.watcher.join();
    std::thread second([&] { editor_status_watcher(f.state, f.folder, "p1", 4); });
    f.status(R"({"state":"render","pct":0.5})");
    // EXPECT and not ASSERT until the second thread is joined: an early return would destroy it
    // while joinable and terminate the program.
    EXPECT_TRUE(f.wait_events(1));
    f.settle();
    EXPECT_EQ(f.progress().size(), 1u);
    f.remove();
    second.join();
  }
}

TEST(SubsEditorClose, ARenderIsLetFinishAndNoEditorSurvives) {
  EditorFixture f;
  const auto folder = f.finished("p1");
  const auto idle = f.h.call("subs_edit_close", args(R"({"id":"p1"})"));
  ASSERT_TRUE(idle.ok) << idle.value.dump();
  // Closing is not an error when no editor is open, but the project itself must exist, as the next
  // line shows.
  EXPECT_TRUE(idle.value.is_null());
  EXPECT_EQ(f.h.call("subs_edit_close", args(R"({"id":"gone"})")).value, "gone");

  ASSERT_TRUE(f.open("p1").ok);
  const pid_t rendering = f.last_pid();
  // The test writes the status in the editor's place, so it decides when the render begins and
  // ends.
  f.write(folder / "edit" / "status.json", R"({"state":"render","pct":0.3})");
  const auto closed = f.h.call("subs_edit_close", args(R"({"id":"p1"})"));
  ASSERT_TRUE(closed.ok);
  // Eight polling rounds, enough for a premature stop to show. The close command has already
  // returned by now; the waiting goes on in the background.
  std::this_thread::sleep_for(f.state.editor_close_poll * 8);
  EXPECT_TRUE(process_alive(rendering)) << "kept while it renders";
  f.write(folder / "edit" / "status.json", R"({"state":"done"})");
  EXPECT_TRUE(eventually([&] { return !process_listed(rendering); })) << "stopped once the render is done";

  ASSERT_TRUE(f.open("p1").ok);
  const pid_t plain = f.last_pid();
  ASSERT_TRUE(f.h.call("subs_edit_close", args(R"({"id":"p1"})")).ok);
  EXPECT_TRUE(eventually([&] { return !process_listed(plain); }));
  // The process may vanish before the closing threads are finished, so they are joined before the
  // table is checked.
  f.threads.join_all();
  std::lock_guard lock(f.state.editors_mutex);
  EXPECT_TRUE(f.state.editors.empty());
}

TEST(SubsEditorClose, TheRenderWaitHasItsLimit) {
  EditorFixture f;
  const auto folder = f.finished("p1");
  f.state.editor_close_limit = 300ms;
  ASSERT_TRUE(f.open("p1").ok);
  const pid_t pid = f.last_pid();
  // This status is not changed again, so the 300 ms limit is what ends the wait and stops the
  // editor.
  f.write(folder / "edit" / "status.json", R"({"state":"render","pct":0.3})");
  ASSERT_TRUE(f.h.call("subs_edit_close", args(R"({"id":"p1"})")).ok);
  EXPECT_TRUE(eventually([&] { return !process_listed(pid); }));
}

}  // namespace
}  // namespace zv::subs
