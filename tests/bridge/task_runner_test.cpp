/*
 * Follows one command to the bridge script and back through files: the JSON arguments become the
 * lines of a task file, the runner writes it, then polls a result file and a heartbeat file and
 * returns the data or an error word. The main fixture replaces the clock, the sleep, the process
 * list and the launcher of the kick script. With its own sleep function, time moves as the runner
 * sleeps, and a hook run after each sleep plays the bridge. The last tests use the real launcher,
 * a bridge thread on the real clock, and the dispatcher.
 */
#include "bridge/task_runner.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge_folder.h"
#include "bridge/commands.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "core/runtime.h"
#include "records/files.h"
#include "tests/support/scratch_dir.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json::Value;
using zv::testing::read_text;

// ---- task.txt ----

struct TextCase {
  const char* label;
  const char* op;
  const char* args;      // JSON
  const char* expected;  // the whole text, or the error code
  // Decides how expected is read: as the error code when true, otherwise as the full text.
  bool fails = false;
};

// Line feeds separate the lines and tabs the fields, so inside a value such characters become one
// space each: track "A\t2\r\n" is written as "A 2" plus two spaces. The name is also trimmed, and
// one of only white space gives no line. Keys of the wrong type are skipped where the operation
// does not need them, as with a numeric name or a keep that is 1 instead of true.
TEST(TaskText, LinesSanitisingAndRounding) {
  // Clip numbers round half away from zero, so 12.5 gives 13 and 2.5 gives 3, and 1e30 is capped
  // at the largest unsigned 64-bit value. A clip of 0.6 frames is refused although it would round
  // to 1, while a title of 0.6 frames passes as 1 and only one that rounds to 0 is refused.
  const std::vector<TextCase> cases = {
      {"null args", "ping", "null", "ID=42\nCMD=ping\nEND=1\n"},
      {"non-object args", "ping", "[1,2]", "ID=42\nCMD=ping\nEND=1\n"},
      {"track number 0", "subs_remove", R"({"track":0})", "ID=42\nCMD=subs_remove\nTRACK=0\nEND=1\n"},
      {"track fraction", "subs_remove", R"({"track":1.5})", "ID=42\nCMD=subs_remove\nTRACK=1.5\nEND=1\n"},
      {"track string", "audio_remove", R"({"track":"A\t2\r\n"})", "ID=42\nCMD=audio_remove\nTRACK=A 2  \nEND=1\n"},
      {"track empty string", "subs_remove", R"({"track":""})", "bad_args", true},
      {"track missing", "subs_replace", R"({"name":"x"})", "bad_args", true},
      {"track not needed", "ping", R"({"track":true})", "ID=42\nCMD=ping\nEND=1\n"},
      {"name of white space", "ping", R"({"name":" \t  "})", "ID=42\nCMD=ping\nEND=1\n"},
      {"name trimmed, tab inside", "ping", R"({"name":"  Мой\tпроект  "})",
       "ID=42\nCMD=ping\nNAME=Мой проект\nEND=1\n"},
      {"timeline and path", "frame", R"({"timeline":"tl\n1","path":"/tmp/a b.png","name":5})",
       "ID=42\nCMD=frame\nTL=tl 1\nPATH=/tmp/a b.png\nEND=1\n"},
      {"empty timeline and path", "frame", R"({"timeline":"","path":""})", "ID=42\nCMD=frame\nEND=1\n"},
      {"clip rounding", "subs_place", R"({"clips":[{"file":"/media/a.mov","frame":12.5,"frames":3.4}]})",
       "ID=42\nCMD=subs_place\nCLIP=13\t3\t/media/a.mov\nEND=1\n"},
      {"clip half away and saturation", "audio_place",
       R"({"clips":[{"file":"/media/a.mov","frame":2.5,"frames":1e30},{"file":"/media/a.mov","frame":0,"frames":1}]})",
       "ID=42\nCMD=audio_place\nCLIP=3\t18446744073709551615\t/media/a.mov\nCLIP=0\t1\t/media/a.mov\nEND=1\n"},
      {"clip frames 0.6", "subs_place", R"({"clips":[{"file":"/media/a.mov","frame":0,"frames":0.6}]})",
       "bad_args", true},
      {"clip relative path", "subs_place", R"({"clips":[{"file":"media/a.mov","frame":0,"frames":5}]})",
       "bad_args", true},
      {"clip path with tab", "subs_place", R"({"clips":[{"file":"/media/a\t.mov","frame":0,"frames":5}]})",
       "bad_args", true},
      {"clip missing file", "subs_place", R"({"clips":[{"file":"/media/none.mov","frame":0,"frames":5}]})",
       "no_file", true},
      {"missing file is tested last", "subs_place", R"({"clips":[{"file":"/media/none.mov","frame":-1,"frames":5}]})",
       "bad_args", true},
      {"clip without frame", "subs_place", R"({"clips":[{"file":"/media/a.mov","frames":5}]})", "bad_args", true},
      {"clip frame text", "subs_place", R"({"clips":[{"file":"/media/a.mov","frame":"1","frames":5}]})",
       "bad_args", true},
      {"clip not an object", "subs_place", R"({"clips":["/media/a.mov"]})", "bad_args", true},
      {"clips in order: bad before missing", "subs_sync",
       R"({"clips":[{"file":"/media/none.mov","frame":0,"frames":5},{"file":"x","frame":0,"frames":5}]})",
       "no_file", true},
      {"clips absent", "subs_sync", R"({})", "bad_args", true},
      {"clips empty", "audio_place", R"({"clips":[]})", "bad_args", true},
      {"clips checked for any operation", "ping", R"({"clips":[{"file":"rel","frame":0,"frames":5}]})",
       "bad_args", true},
      {"remove, keep, templates, fonts", "subs_remove",
       R"({"track":3,"remove":["a","",7,"b\nc"],"tpl":"T\t1","tbin":"","drb":"/x.drb","keep":true,)"
       R"("fonts":["/f/a.ttf","rel.ttf","",5,"/f/b\r.otf"]})",
       "ID=42\nCMD=subs_remove\nTRACK=3\nREMOVE=a\nREMOVE=b c\nTPL=T 1\nDRB=/x.drb\nKEEP=1\nFONT=/f/a.ttf\n"
       "FONT=/f/b .otf\nEND=1\n"},
      {"keep not the boolean true", "fonts", R"({"keep":1})", "ID=42\nCMD=fonts\nEND=1\n"},
      {"title with every field", "subs_titles",
       R"({"titles":[{"frame":10.5,"frames":48,"d_l1":0.25,"d_acc":2.0,"d_l3":-0.5,"l1_size":1e21,"acc_size":3,)"
       R"("color":[0.1,0,1],"l1":"Первая","acc":"А","l3":"три"}]})",
       "ID=42\nCMD=subs_titles\nTITLE=11\t48\t0.25\t2\t-0.5\t1000000000000000000000\t3\t0.1\t0\t1\tПервая\tА\tтри\n"
       "END=1\n"},
      {"title defaults, frames 0.6 gives 1", "subs_titles", R"({"titles":[{"frames":0.6,"frame":"x"}]})",
       "ID=42\nCMD=subs_titles\nTITLE=0\t1\t0\t0\t0\t0\t0\t1\t1\t1\t\t\t\nEND=1\n"},
      {"title colour of one element", "subs_titles", R"({"titles":[{"frames":2,"color":[0.5,"g"]}]})",
       "ID=42\nCMD=subs_titles\nTITLE=0\t2\t0\t0\t0\t0\t0\t0.5\t1\t1\t\t\t\nEND=1\n"},
      {"title texts cleaned", "subs_titles", R"({"titles":[{"frames":2,"l1":"a\tb","acc":"one\r\ntwo","l3":7}]})",
       "ID=42\nCMD=subs_titles\nTITLE=0\t2\t0\t0\t0\t0\t0\t1\t1\t1\ta b\tone\\ntwo\t\nEND=1\n"},
      {"title negative frame", "subs_titles", R"({"titles":[{"frame":-1,"frames":2}]})", "bad_args", true},
      {"title frames rounds to 0", "subs_titles", R"({"titles":[{"frames":0.4}]})", "bad_args", true},
      {"title frames missing", "subs_titles", R"({"titles":[{"frame":1}]})", "bad_args", true},
      {"title not an object", "subs_titles", R"({"titles":[3]})", "bad_args", true},
      {"titles absent", "subs_titles", R"({"titles":"x"})", "bad_args", true},
      {"titles empty", "subs_titles", R"({"titles":[]})", "bad_args", true},
      {"clip error before title error", "subs_titles",
       R"({"clips":[{"file":"/media/none.mov","frame":0,"frames":5}],"titles":[{"frames":0}]})", "no_file", true},
  };
  // Only this one path exists, so no row touches the disk. The rows also fix which error wins:
  // clips are taken in order, a clip's numbers are tested before its file, and clips come before
  // titles. A missing first file therefore gives no_file even when the second clip's path is
  // relative.
  const auto exists = [](const fs::path& p) { return p == "/media/a.mov"; };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto args = json::parse_json(c.args);
    ASSERT_TRUE(args) << args.error();
    const auto text = build_task_text(c.op, *args, 42, exists);
    if (c.fails) {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), c.expected);
    } else {
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, c.expected);
    }
  }
}

TEST(TaskText, WholeOrderOfLines) {
  // The keys stand in a different order here than in the expected text, which shows that the order
  // of the lines is fixed and does not follow the input.
  auto args = json::parse_json(
      R"({"fonts":["/f.ttf"],"keep":true,"drb":"d","tbin":"b","tpl":"t","remove":["r"],)"
      R"("clips":[{"file":"/media/a.mov","frame":1,"frames":2}],"path":"/p","timeline":"u","track":1,"name":"n",)"
      R"("titles":[{"frames":3}]})");
  ASSERT_TRUE(args);
  const auto text = build_task_text("subs_place", *args, 7, [](const fs::path&) { return true; });
  ASSERT_TRUE(text) << text.error();
  // The title line shows the defaults when only frames is given: start 0, length 3, five zeros for
  // offsets and sizes, three colour parts of 1, and three empty texts. The empty fields keep their
  // tabs, so the number of fields stays the same.
  EXPECT_EQ(*text,
            "ID=7\nCMD=subs_place\nNAME=n\nTRACK=1\nTL=u\nPATH=/p\nCLIP=1\t2\t/media/a.mov\nREMOVE=r\nTPL=t\n"
            "TBIN=b\nDRB=d\nKEEP=1\nFONT=/f.ttf\nTITLE=0\t3\t0\t0\t0\t0\t0\t1\t1\t1\t\t\t\nEND=1\n");
}

TEST(TaskText, ClipFileMustBeARegularFile) {
  zv::testing::ScratchDir dir;
  const fs::path file = dir.path() / "clip.mov";
  ASSERT_TRUE(files::write_file(file, "x"));
  fs::create_directory(dir.path() / "folder");
  // is_regular_file follows links, so a link to a clip is accepted like the clip itself.
  fs::create_symlink(file, dir.path() / "link.mov");
  const auto real = [](const fs::path& p) {
    // With an error code, a missing or unreadable path counts as not a file instead of throwing
    // out of the text builder.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  };
  // An empty expected value means that the text was built without an error.
  for (auto [name, expected] : {std::pair{"clip.mov", ""}, std::pair{"link.mov", ""}, std::pair{"folder", "no_file"},
                                std::pair{"gone.mov", "no_file"}}) {
    Value args = {{"clips", Value::array({{{"file", (dir.path() / name).string()}, {"frame", 0}, {"frames", 1}}})}};
    const auto text = build_task_text("subs_place", args, 1, real);
    EXPECT_EQ(text ? std::string() : text.error(), expected) << name;
  }
}

// ---- the runner against a bridge folder, on a virtual clock ----

class TaskRunner : public ::testing::Test {
 protected:
  // The helpers write straight into these two folders, so both must exist before a test plants a
  // heartbeat, a result or the autostart script.
  void SetUp() override {
    fs::create_directories(bridge_dir());
    fs::create_directories(user_dir());
    zv::testing::reset_log_path();
    set_log_path(root_.path() / "app.log");
  }
  void TearDown() override { zv::testing::reset_log_path(); }

  fs::path bridge_dir() const { return root_.path() / "bridge"; }
  fs::path user_dir() const { return root_.path() / "user"; }
  // Heartbeats carry whole seconds while the runner's clock counts milliseconds, so a beat can
  // look up to a second older than it is.
  std::uint64_t now_s() const { return now_ms_ / 1000; }
  std::string log() const { return read_text(root_.path() / "app.log"); }

  void heartbeat(std::uint64_t at_s) {
    ASSERT_TRUE(files::write_file(bridge_dir() / bridge_file::heartbeat, std::to_string(at_s)));
  }
  void answer(const Value& v) {
    ASSERT_TRUE(files::write_file(bridge_dir() / bridge_file::task_result, json::to_json_text(v)));
  }
  // The ID line of task.txt, empty without one.
  std::string task_id() const {
    const std::string text = read_text(bridge_dir() / bridge_file::task);
    // The position argument 0 makes rfind a test for the start of the text. For "ID=77\n" the line
    // feed is at 5, so the next line takes 5 - 3 = 2 characters.
    if (text.rfind("ID=", 0) != 0) return "";
    return text.substr(3, text.find('\n') - 3);
  }
  // Writes the script that a kick depends on: without it the runner does not launch the host.
  void install_autostart() { ASSERT_TRUE(files::write_file(user_dir() / kAutostartScript, "-- start")); }

  // The functions capture this and share the fixture's channel, so the options must not outlive
  // the fixture. Several runs in one test therefore see the same busy flag and the same time of
  // the last kick.
  TaskOptions options() {
    TaskOptions o;
    o.unix_ms = [this] { return now_ms_.load(); };
    o.sleep = [this](std::chrono::milliseconds d) {
      // Time moves before the hook runs, so whatever the hook writes carries the time at which the
      // runner wakes up.
      now_ms_ += static_cast<std::uint64_t>(d.count());
      ++sleeps_;
      if (on_sleep_) on_sleep_();
    };
    o.processes = [this] {
      std::vector<ProcessEntry> out{{5, "bash", std::nullopt}};
      if (resolve_runs_) out.push_back({6, "resolve", fs::path("/opt/resolve/bin/resolve")});
      return std::optional(out);
    };
    o.bridge_dir = [this]() -> Result<fs::path> {
      // Counted so that a test can show the runner gave up before it even asked for the folder.
      ++bridge_dir_asks_;
      if (!bridge_known_) return Error{"нет папки DaVinci Resolve"};
      return bridge_dir();
    };
    o.user_data_dir = [this] { return std::optional(user_dir()); };
    o.find_host = [this](const std::vector<ProcessEntry>&) { return std::optional(root_.path() / "fuscript"); };
    o.launch_kick = [this](const fs::path& host, const fs::path& script, const TaskOptions&) -> Result<std::string> {
      ++kicks_;
      EXPECT_EQ(host, root_.path() / "fuscript");
      EXPECT_EQ(read_text(script), kKickScriptText);
      // The beat is written even when the launch then reports an error or a refusal. A test can
      // thus tell whether the runner goes by the launch result or only by the heartbeat.
      if (kick_starts_bridge_) heartbeat(now_s());
      if (!kick_error_.empty()) return Error{kick_error_};
      return kick_output_;
    };
    o.channel = &channel_;
    return o;
  }
  // Plays a bridge that answers the current task with `done` after it saw it once.
  void answer_tasks_with(Value done) {
    // The hook runs after each sleep: it renews the heartbeat, reads the ID of the task on disk
    // and copies it into the answer, since the runner accepts only an answer carrying its own ID.
    // The template is captured by value, so it outlives this call and can serve several tasks.
    on_sleep_ = [this, done] {
      heartbeat(now_s());
      const std::string id = task_id();
      if (id.empty()) return;
      Value v = done;
      v["id"] = id;
      answer(v);
    };
  }

  zv::testing::ScratchDir root_;
  TaskChannel channel_;
  // Atomic because the test with several callers reads it from several threads. It starts on a
  // whole second, so the first heartbeat has exactly the runner's time.
  std::atomic<std::uint64_t> now_ms_{1'700'000'000'000};
  int sleeps_ = 0;
  std::function<void()> on_sleep_;
  bool resolve_runs_ = true;
  bool bridge_known_ = true;
  int bridge_dir_asks_ = 0;
  int kicks_ = 0;
  bool kick_starts_bridge_ = true;
  std::string kick_output_ = "ZV_KICK_OK\n";
  std::string kick_error_;
};

TEST_F(TaskRunner, UnknownOperationTouchesNothing) {
  // The flag is set beforehand to fix the order of the checks: an unknown operation gives
  // bad_args, not busy, and must not clear a flag that belongs to another call.
  channel_.busy = true;
  const auto out = run_bridge_task("delete_everything", Value::object(), options());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "bad_args");
  EXPECT_EQ(bridge_dir_asks_, 0);
  EXPECT_TRUE(channel_.busy);
}

TEST_F(TaskRunner, AnswersDataOfItsOwnTask) {
  heartbeat(now_s());
  answer({{"id", "1"}, {"state", "done"}, {"ok", true}, {"data", "old"}});  // the previous task's
  answer_tasks_with({{"state", "done"}, {"ok", true}, {"data", {{"project", "P"}}}});
  const auto out = run_bridge_task("timeline", Value::object(), options());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, Value({{"project", "P"}}));
  EXPECT_FALSE(channel_.busy);
  EXPECT_FALSE(fs::exists(bridge_dir() / bridge_file::task_tmp));
  EXPECT_EQ(read_text(bridge_dir() / bridge_file::task), "ID=" + task_id() + "\nCMD=timeline\nEND=1\n");
  // The ID is the clock in milliseconds when the task was written. It equals the start time
  // because the runner did not sleep before writing.
  EXPECT_EQ(task_id(), std::to_string(1'700'000'000'000ULL));

  // An answer without data is still a success and yields null.
  answer_tasks_with({{"state", "done"}, {"ok", true}});
  const auto none = run_bridge_task("ping", Value(nullptr), options());
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(kicks_, 0);
}

TEST_F(TaskRunner, TaskIdsStayIncreasingWithinOneMillisecond) {
  heartbeat(now_s());
  std::vector<std::string> ids;
  on_sleep_ = [this, &ids] {
    const std::string id = task_id();
    if (ids.empty() || ids.back() != id) ids.push_back(id);
    answer({{"id", id}, {"state", "done"}, {"ok", true}});
    // Takes back the 100 ms that the sleep before it added, so the second task starts in the same
    // millisecond as the first. The runner then has to use the last ID plus one instead of the
    // clock, or the old answer would match the new task.
    now_ms_ -= 100;  // the clock stands still between the two tasks
  };
  ASSERT_TRUE(run_bridge_task("ping", Value(nullptr), options()));
  ASSERT_TRUE(run_bridge_task("ping", Value(nullptr), options()));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(std::stoull(ids[1]), std::stoull(ids[0]) + 1);
}

struct FailCase {
  const char* label;
  // Given without an ID, which the bridge hook fills in from the task on disk.
  Value answer;
  const char* expected;
  const char* log_line;  // empty: none expected
};

TEST_F(TaskRunner, BridgeFailuresMapToErrorTexts) {
  // Only the code "resolve" carries its message to the caller, as "resolve|x"; for other codes the
  // message goes just to the log. A missing code counts as "resolve" and a message that is not
  // text as empty. Anything but a true ok is a failure, even the text "yes".
  const std::vector<FailCase> cases = {
      {"resolve with a message", {{"state", "done"}, {"ok", false}, {"error", "resolve"}, {"msg", "x"}}, "resolve|x",
       "davinci_cmd subs_place: resolve x"},
      {"resolve without a message", {{"state", "done"}, {"ok", false}, {"error", "resolve"}, {"msg", ""}}, "resolve",
       "davinci_cmd subs_place: resolve "},
      {"own code", {{"state", "done"}, {"ok", false}, {"error", "no_timeline"}, {"msg", "whatever"}}, "no_timeline",
       "davinci_cmd subs_place: no_timeline whatever"},
      {"bridge timeout", {{"state", "done"}, {"ok", false}, {"error", "timeout"}}, "timeout",
       "davinci_cmd subs_place: timeout "},
      {"no error code", {{"state", "done"}, {"msg", 5}}, "resolve", "davinci_cmd subs_place: resolve "},
      {"ok not true", {{"state", "done"}, {"ok", "yes"}, {"error", "place"}, {"msg", "m"}}, "place",
       "davinci_cmd subs_place: place m"},
  };
  const fs::path clip = root_.path() / "clip.mov";
  // The fixture leaves the check for clip files at its default, so the clip has to be a real file
  // on disk.
  ASSERT_TRUE(files::write_file(clip, "x"));
  const Value args = {{"clips", Value::array({{{"file", clip.string()}, {"frame", 0}, {"frames", 5}}})}};
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.label);
    heartbeat(now_s());
    answer_tasks_with(c.answer);
    const auto out = run_bridge_task("subs_place", args, options());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.expected);
    // The added line feed pins the end of the entry, including the space that stays when the
    // message is empty.
    EXPECT_NE(log().find(std::string(c.log_line) + "\n"), std::string::npos) << log();
    EXPECT_FALSE(channel_.busy);
  }
}

TEST_F(TaskRunner, ArgumentErrorsLeaveTaskFileAlone) {
  heartbeat(now_s());
  ASSERT_TRUE(files::write_file(bridge_dir() / bridge_file::task, "ID=5\nCMD=ping\nEND=1\n"));
  // The arguments are checked before the task file is replaced, so a bad call does not disturb the
  // task already there, and the channel is released again.
  const auto out = run_bridge_task("subs_remove", Value({{"track", ""}}), options());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "bad_args");
  EXPECT_EQ(read_text(bridge_dir() / bridge_file::task), "ID=5\nCMD=ping\nEND=1\n");
  EXPECT_FALSE(channel_.busy);
}

TEST_F(TaskRunner, OfflineWithoutFolderOrResolve) {
  bridge_known_ = false;
  auto out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");

  // A fresh heartbeat from a Resolve that has just quit does not count, and nothing is kicked.
  bridge_known_ = true;
  resolve_runs_ = false;
  heartbeat(now_s());
  out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_FALSE(fs::exists(bridge_dir() / bridge_file::task));

  // The stale heartbeat and the autostart script would lead to a kick if Resolve were running. The
  // kick time must stay 0, or the next real attempt would be held back by the spacing rule.
  heartbeat(now_s() - 60);
  install_autostart();
  out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_EQ(kicks_, 0);
  EXPECT_EQ(channel_.last_kick_s, 0u);
}

TEST_F(TaskRunner, SecondCallWhileOneRunsIsBusy) {
  heartbeat(now_s());
  // The second call is made from inside the first one's sleep, so the two overlap for certain
  // without any threads.
  std::optional<Result<Value>> inner;
  on_sleep_ = [&] {
    heartbeat(now_s());
    if (!inner) {
      on_sleep_ = nullptr;
      inner = run_bridge_task("ping", Value(nullptr), options());
      EXPECT_TRUE(channel_.busy);  // still the first call's
      answer({{"id", task_id()}, {"state", "done"}, {"ok", true}, {"data", 1}});
    }
  };
  const auto first = run_bridge_task("timeline", Value(nullptr), options());
  ASSERT_TRUE(inner.has_value());
  ASSERT_FALSE(*inner);
  EXPECT_EQ(inner->error(), "busy");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, Value(1));

  // The first call has ended by now, so the channel must take tasks again.
  answer_tasks_with({{"state", "done"}, {"ok", true}, {"data", 2}});
  const auto next = run_bridge_task("ping", Value(nullptr), options());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, Value(2));
}

struct StaleCase {
  const char* label;
  const char* task;
  const char* result;
  bool busy;
};

TEST_F(TaskRunner, PreviousTaskStillRunning) {
  // Only an answer with the same ID as the task on disk, as text, and with the state "run" holds
  // back a new task. A finished, foreign, empty, numeric or unreadable answer does not, so
  // leftovers of an earlier session cannot block the bridge for good.
  const std::vector<StaleCase> cases = {
      {"same id, running", "ID=77\nCMD=frame\nEND=1\n", R"({"id":"77","state":"run"})", true},
      {"same id, done", "ID=77\nCMD=frame\nEND=1\n", R"({"id":"77","state":"done","ok":true})", false},
      {"other id", "ID=78\nCMD=frame\nEND=1\n", R"({"id":"77","state":"run"})", false},
      {"empty id", "ID=\nCMD=frame\n", R"({"id":"","state":"run"})", false},
      {"numeric id", "ID=77\nCMD=frame\n", R"({"id":77,"state":"run"})", false},
      {"answer not JSON", "ID=77\nCMD=frame\n", R"({"id":"77","state":"run")", false},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.label);
    heartbeat(now_s());
    ASSERT_TRUE(files::write_file(bridge_dir() / bridge_file::task, c.task));
    ASSERT_TRUE(files::write_file(bridge_dir() / bridge_file::task_result, c.result));
    answer_tasks_with({{"state", "done"}, {"ok", true}, {"data", "fresh"}});
    const auto out = run_bridge_task("ping", Value(nullptr), options());
    if (c.busy) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), "busy");
      // The running task's file must stay as it was, because the bridge may still be working from
      // it.
      EXPECT_EQ(read_text(bridge_dir() / bridge_file::task), c.task);
    } else {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, Value("fresh"));
    }
    EXPECT_FALSE(channel_.busy);
  }
}

TEST_F(TaskRunner, NotPickedUp) {
  // Heartbeat kept fresh: the bridge lives but ignores the task.
  heartbeat(now_s());
  // With a fresh beat at each poll, the failure can only come from the task not being picked up.
  on_sleep_ = [this] { heartbeat(now_s()); };
  std::uint64_t start = now_ms_;
  auto out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "no_answer");
  EXPECT_GT(now_ms_ - start, 12000u);
  // The limit of 12 s has to be passed, not just reached. The margin leaves room for a few polls
  // of virtual time.
  EXPECT_LE(now_ms_ - start, 12300u);

  // Heartbeat last written at the start: stale by the time the pick-up limit passes.
  heartbeat(now_s());
  on_sleep_ = nullptr;
  start = now_ms_;
  out = run_bridge_task("ping", Value(nullptr), options());
  // The wait is as long as before but the word differs: a heartbeat that aged during the wait
  // means the bridge is gone, a fresh one means it ignored the task.
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_LE(now_ms_ - start, 12300u);
  EXPECT_FALSE(channel_.busy);
}

TEST_F(TaskRunner, PickedUpThenResolveHangs) {
  heartbeat(now_s());
  std::uint64_t last_beat_ms = 0;
  int polls = 0;
  on_sleep_ = [&] {
    const std::string id = task_id();
    if (id.empty()) return;
    if (++polls <= 3) {  // progress for a few polls, then silence
      heartbeat(now_s());
      // Cut to the whole second because that is all the heartbeat file holds, so the runner
      // measures the silence from this moment.
      last_beat_ms = now_ms_ / 1000 * 1000;
      answer({{"id", id}, {"state", "run"}});
    }
  };
  const auto out = run_bridge_task("frame", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "timeout");
  EXPECT_GT(now_ms_ - last_beat_ms, 30000u);
  // The silence must last more than 30 s. The upper bound allows for ages counted in whole seconds
  // and for a few polls. As the task had reported "run", the word is timeout and not offline.
  EXPECT_LE(now_ms_ - last_beat_ms, 31300u);
  EXPECT_FALSE(channel_.busy);
}

TEST_F(TaskRunner, WholeTaskLimit) {
  heartbeat(now_s());
  // The bridge beats and reports "run" at each poll, so neither the pick-up limit nor the silence
  // limit applies and only the limit for the whole task can end the call.
  on_sleep_ = [this] {
    heartbeat(now_s());
    answer({{"id", task_id()}, {"state", "run"}});
  };
  TaskOptions o = options();
  o.task_limit = 5000ms;  // the production limit is 1200 s; the rule is the same
  const std::uint64_t start = now_ms_;
  const auto out = run_bridge_task("subs_titles", Value({{"titles", Value::array({{{"frames", 1}}})}}), o);
  EXPECT_EQ(out ? "" : out.error(), "timeout");
  EXPECT_GT(now_ms_ - start, 5000u);
  // With sleeps of 100 ms the clock reads exactly 5000 at one poll, which is not yet over the
  // limit, and 5100 at the next, which is.
  EXPECT_LE(now_ms_ - start, 5100u);

  // The tests shorten the limits or run on virtual time, so the defaults are checked here by
  // themselves.
  EXPECT_EQ(TaskOptions{}.task_limit, 1200000ms);
  EXPECT_EQ(TaskOptions{}.pickup_limit, 12000ms);
}

TEST_F(TaskRunner, UnwritableTaskFile) {
  heartbeat(now_s());
  fs::create_directory(bridge_dir() / bridge_file::task);  // a folder cannot be renamed over
  ASSERT_TRUE(files::write_file(bridge_dir() / bridge_file::task / "x", "x"));
  const auto out = run_bridge_task("ping", Value(nullptr), options());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().rfind("resolve|", 0), 0u) << out.error();
  // The prefix with its bar is 8 characters long, so a longer text proves that a reason follows
  // it.
  EXPECT_GT(out.error().size(), 8u);
  EXPECT_FALSE(channel_.busy);
}

// ---- the kick ----

TEST_F(TaskRunner, KickWithoutAutostartAndSpacing) {
  // A beat 60 s old counts as silence, and Resolve is running, so the runner attempts a kick; the
  // attempt fails because the autostart script is not installed.
  heartbeat(now_s() - 60);
  auto out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_EQ(kicks_, 0);
  EXPECT_EQ(channel_.last_kick_s, now_s());  // a failed attempt counts

  install_autostart();
  // 29 s after the failed attempt is still too early, so the call gives up without sleeping
  // although the script is now in place. One more second makes it 30, and the kick goes out.
  now_ms_ += 29'000;
  out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_EQ(kicks_, 0);
  EXPECT_EQ(sleeps_, 0);  // at once

  now_ms_ += 1'000;
  answer_tasks_with({{"state", "done"}, {"ok", true}, {"data", "up"}});
  out = run_bridge_task("ping", Value(nullptr), options());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, Value("up"));
  EXPECT_EQ(kicks_, 1);
  EXPECT_NE(log().find("davinci: мост молчал — просьба запустить его через fuscript: отправлена\n"),
            std::string::npos);
  // The runner writes the script that the host is to run into the user folder, with exactly the
  // text built into the program.
  EXPECT_EQ(read_text(user_dir() / kKickScript), kKickScriptText);
}

TEST_F(TaskRunner, KickThatDoesNotWork) {
  install_autostart();
  heartbeat(now_s() - 60);

  kick_output_ = "something else\n";
  auto out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_NE(log().find("davinci: мост молчал — просьба запустить его через fuscript: DaVinci не пустил\n"),
            std::string::npos);

  // Enough to pass the spacing between kicks and to let the heartbeat of the previous round grow
  // stale, so that another kick is due.
  now_ms_ += 30'000;
  kick_error_ = "No such file or directory";
  out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_NE(log().find("davinci: fuscript не запустился: No such file or directory\n"), std::string::npos);

  // Accepted, but the bridge never beats: given up after 8 s.
  now_ms_ += 30'000;
  kick_error_.clear();
  // Here the marker comes without a line feed and is still accepted.
  kick_output_ = "ZV_KICK_OK";
  kick_starts_bridge_ = false;
  const std::uint64_t start = now_ms_;
  out = run_bridge_task("ping", Value(nullptr), options());
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_GT(now_ms_ - start, 8000u);
  EXPECT_LE(now_ms_ - start, 8400u);
  // The refused, the failed and the accepted launch all count, and the run below must not add a
  // fourth.
  EXPECT_EQ(kicks_, 3);

  // No script host beside Resolve: no launch.
  now_ms_ += 30'000;
  TaskOptions o = options();
  o.find_host = [](const std::vector<ProcessEntry>&) { return std::optional<fs::path>(); };
  out = run_bridge_task("ping", Value(nullptr), o);
  EXPECT_EQ(out ? "" : out.error(), "offline");
  EXPECT_EQ(kicks_, 3);
  EXPECT_FALSE(channel_.busy);
}

TEST_F(TaskRunner, ConcurrentCallersKickOnce) {
  install_autostart();
  heartbeat(now_s() - 60);
  kick_starts_bridge_ = false;
  std::atomic<int> launches{0};
  TaskOptions o = options();
  // A real pause lets the four calls overlap, while the virtual clock stands still. Callers that
  // come after the first kick are therefore within the spacing and must not launch again.
  o.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
  o.launch_kick = [&](const fs::path&, const fs::path&, const TaskOptions&) -> Result<std::string> {
    ++launches;
    return std::string("nope");
  };
  std::vector<std::thread> callers;
  // Which caller gets which error depends on timing, so the results are dropped and only the
  // number of launches is checked.
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { (void)run_bridge_task("ping", Value(nullptr), o); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(launches, 1);
}

// The real launcher with a stand-in host written as a shell script.
TEST(KickHost, ReadsOutputAndStopsAHungHost) {
  zv::testing::ScratchDir dir;
  // The temporary stream is closed at the end of its statement. A script still open for writing
  // could not be executed on Linux.
  const auto host = [&](const char* name, const char* body) {
    const fs::path p = dir.path() / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  TaskOptions o;
  const auto ok = run_kick_host(host("ok.sh", "echo \"args:$1 $2 $3\"\necho ZV_KICK_OK\necho err >&2\n"),
                                dir.path() / "kick.lua", o);
  ASSERT_TRUE(ok) << ok.error();
  // The host gets the same three arguments as for a snippet: -l, lua and the script. The line
  // written to standard error is not part of the result.
  EXPECT_EQ(*ok, "args:-l lua " + (dir.path() / "kick.lua").string() + "\nZV_KICK_OK\n");

  // After 300 ms the host is given up, but the call still succeeds with what was printed until
  // then. It is up to the caller to look for the marker in that text.
  o.host_wait = 300ms;
  o.host_poll = 10ms;
  const auto hung = run_kick_host(host("hung.sh", "echo started\nexec sleep 30\n"), dir.path() / "kick.lua", o);
  ASSERT_TRUE(hung) << hung.error();
  EXPECT_EQ(*hung, "started\n");

  const auto missing = run_kick_host(dir.path() / "none", dir.path() / "kick.lua", o);
  EXPECT_FALSE(missing);
}

// ---- a bridge played by a thread of the test, on the real clock ----

TEST(TaskRunnerEndToEnd, BridgeThreadAnswersTask) {
  zv::testing::ScratchDir dir;
  std::atomic<bool> stop{false};
  // Plays the bridge side: it renews the heartbeat on each round, waits for a complete task, and
  // answers it in two steps until the test sets stop.
  std::thread bridge([&] {
    std::string seen;
    while (!stop) {
      const auto now = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count());
      (void)files::write_file(dir.path() / bridge_file::heartbeat, std::to_string(now));
      const std::string task = read_text(dir.path() / bridge_file::task);
      // The last line END=1 shows that the file is complete. Without this check a half-written
      // task could be taken with lines missing.
      if (task.rfind("ID=", 0) == 0 && task.size() > 6 && task.substr(task.size() - 6) == "END=1\n") {
        const std::string id = task.substr(3, task.find('\n') - 3);
        // The task file stays on disk after the answer, so the ID has to be remembered or the same
        // task would run again on each round.
        if (id != seen) {
          seen = id;
          const auto cmd_at = task.find("CMD=") + 4;
          const std::string cmd = task.substr(cmd_at, task.find('\n', cmd_at) - cmd_at);
          // Written atomically so that the runner, which polls every 5 ms, does not read half an
          // answer.
          const auto write = [&](const Value& v) {
            (void)files::write_file_atomic(dir.path() / bridge_file::task_result, json::to_json_text(v));
          };
          // Reports "run" first and "done" 20 ms later, which is long enough for the runner to
          // poll in between and go through both states.
          write({{"id", id}, {"state", "run"}});
          std::this_thread::sleep_for(20ms);
          write({{"id", id}, {"state", "done"}, {"ok", true}, {"data", {{"cmd", cmd}, {"lines", task}}}});
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  TaskChannel channel;
  TaskOptions o;
  o.bridge_dir = [&]() -> Result<fs::path> { return dir.path(); };
  o.processes = [] { return std::optional(std::vector<ProcessEntry>{{6, "resolve", std::nullopt}}); };
  o.channel = &channel;
  // Shorter polls and limits keep the test quick. Clock and sleep are left at their defaults, so
  // real time passes here.
  o.result_poll = 5ms;
  o.pickup_limit = 3000ms;
  o.task_limit = 10000ms;
  while (!fs::exists(dir.path() / bridge_file::heartbeat)) std::this_thread::sleep_for(1ms);

  const auto out = run_bridge_task("subs_remove", Value({{"track", 2}, {"name", " Мой "}}), o);
  // The thread is stopped and joined before the first ASSERT, since an early return would destroy
  // a joinable thread and end the whole test program.
  stop = true;
  bridge.join();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["cmd"], "subs_remove");
  const std::string lines = (*out)["lines"].get<std::string>();
  // The ID comes from the real clock and is not known here, so the comparison starts at the line
  // after it. The name arrives without its outer spaces.
  EXPECT_NE(lines.find("\nCMD=subs_remove\nNAME=Мой\nTRACK=2\nEND=1\n"), std::string::npos) << lines;
}

// ---- the front-end command ----

TEST(DavinciCmd, RunsTheTaskRunner) {
  commands::App app;
  Runtime runtime{2, 4};
  commands::Dispatcher dispatcher(app, runtime, {.check_replies = true});
  const BridgeEnv env;
  register_bridge_commands(dispatcher, env);
  std::promise<std::pair<bool, Value>> done;
  auto answered = done.get_future();
  // The reply may come from another thread, so it is handed over through the promise. A second
  // reply would make set_value throw.
  commands::ReplyHandle reply([&](bool ok, Value v) { done.set_value({ok, std::move(v)}); });
  // An unknown operation is refused before the bridge folder is looked up, so the command can run
  // with the default environment and needs no Resolve. The error text comes back as the reply's
  // value.
  dispatcher.invoke(commands::Call{"davinci_cmd", Value({{"op", "format_disk"}}), nullptr, std::move(reply)});
  // Waiting with a limit first makes a lost reply a test failure; get alone would block for as
  // long as no reply came.
  ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
  const auto [ok, value] = answered.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, Value("bad_args"));
}

}  // namespace
}  // namespace zv::bridge
