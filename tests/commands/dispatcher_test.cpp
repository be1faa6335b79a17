/*
 * Drives the dispatcher over a small table of its own: a test binds a body to a row, calls the row
 * by name and looks at the answer, its value and the thread it came on. Bodies must be bound
 * before they are called, and the row decides where a body runs, which form it must have, what it
 * is handed and what it may answer. Bad arguments, exceptions and dropped handles all come back as
 * answers with fixed texts. The last tests take the reply forms, the built-in commands and the
 * idle-time conversion.
 */
#include "commands/dispatcher.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "commands/builtin_commands.h"
#include "core/data_dirs.h"
#include "core/runtime.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "commands/reply.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_home.h"

namespace zv::commands {
namespace {

using namespace std::chrono_literals;

using zv::testing::Answer;
using zv::testing::args;
using Harness = zv::testing::CommandHarness;

constexpr bool can_fail = true;
constexpr bool never_fails = false;

// A table of its own: one row for each way of running, and rows that check what is handed in and
// what may be answered. Sorted by name, as every table.
constexpr ArgSpec kPathArg[] = {{"path", ArgType::text}};
// The third field makes the argument optional, so a null `section` is accepted where a null `path`
// is refused.
constexpr ArgSpec kSectionArg[] = {{"section", ArgType::text, true}};
constexpr ArgSpec kFlagArg[] = {{"aiEnabled", ArgType::boolean}};
// The `s_` rows run on the calling thread and the `a_` rows in one of the three other ways. The
// last field of a_own_panic replaces the usual text for an exception, with `{}` standing for its
// message: `gone` is answered as `resolve|gone`.
constexpr CommandSpec kTable[] = {
    {"a_blocking", Run::blocking_pool, Inject::none, kSectionArg, Reply::json, can_fail, "dispatcher"},
    {"a_flagged", Run::blocking_pool, Inject::none, kFlagArg, Reply::json, can_fail, "dispatcher"},
    {"a_later", Run::answers_later, Inject::none, {}, Reply::nothing, can_fail, "dispatcher"},
    {"a_later_too", Run::answers_later, Inject::none, {}, Reply::nothing, can_fail, "dispatcher"},
    {"a_own_panic", Run::blocking_pool, Inject::none, {}, Reply::json, can_fail, "dispatcher", "resolve|{}"},
    {"a_text", Run::blocking_text, Inject::none, kFlagArg, Reply::json, can_fail, "dispatcher"},
    {"s_app", Run::calling_thread, Inject::app, {}, Reply::boolean, never_fails, "dispatcher"},
    {"s_both", Run::calling_thread, Inject::app_window, {}, Reply::boolean, never_fails, "dispatcher"},
    {"s_list", Run::calling_thread, Inject::none, {}, Reply::text_list, never_fails, "dispatcher"},
    {"s_none", Run::calling_thread, Inject::none, {}, Reply::boolean, never_fails, "dispatcher"},
    {"s_path", Run::calling_thread, Inject::none, kPathArg, Reply::nothing, can_fail, "dispatcher"},
    {"s_window", Run::calling_thread, Inject::window, {}, Reply::boolean, never_fails, "dispatcher"},
};

// Gives each test a fresh dispatcher over kTable. No options are passed, which leaves replies
// checked against their rows, so bodies bound here must answer in the form their row names.
class Table : public Harness {
 public:
  Table() : Harness(kTable) {}
};

TEST(Dispatcher, UnknownAndUnboundNamesAreNotFound) {
  Table h;
  h.d().bind("s_none", [](Context&, const CallArgs&) { return reply::boolean(true); });
  for (const char* name : {"S_none", "s_none ", "s_non", "", "a_text" /* in the table, not bound */, "launched_by_autostart"}) {
    // A row without a body answers just like a name with no row, and the refused name is quoted as
    // it came, trailing space included.
    const Answer a = h.call(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, "command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(h.call("s_none").ok);
}

TEST(Dispatcher, CallingThreadBodyRunsThereAndDecodesFirst) {
  Table h;
  int runs = 0;
  h.d().bind("s_path", [&](Context&, const CallArgs& a) -> Result<json::Value> {
    ++runs;
    if (a.text("path").empty()) return error("пустой путь");
    return nullptr;
  });
  const Answer ok = h.call("s_path", args(R"({"path":"/x","extra":1})"));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.thread, std::this_thread::get_id());
  const Answer failed = h.call("s_path", args(R"({"path":""})"));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "пустой путь");
  const Answer bad = h.call("s_path", args(R"({"path":null})"));
  EXPECT_EQ(bad.value, "invalid args `path` for command `s_path`: invalid type: null, expected a string");
  // An array has no keys, so `path` counts as missing; the null above is present but of the wrong
  // type, which gives a different text.
  const Answer missing = h.call("s_path", args("[1,2]"));
  EXPECT_EQ(missing.value, "invalid args `path` for command `s_path`: command s_path missing required key path");
  // Four calls, two runs: the null and the array fail in decoding, before the body is entered.
  EXPECT_EQ(runs, 2);
}

TEST(Dispatcher, BodyThatThrowsAnswersItsRowsPanicText) {
  Table h;
  h.d().bind("s_none", [](Context&, const CallArgs&) -> Result<json::Value> { throw std::runtime_error("boom"); });
  h.d().bind("a_blocking", [](Context&, const CallArgs&) -> Result<json::Value> { throw std::runtime_error("disk"); });
  // This body's handle dies unanswered too, yet the answer has to carry the exception's message
  // and not the `no answer` text of a dropped handle.
  h.d().bind("a_later", [](Context&, CallArgs, ReplyHandle) { throw std::runtime_error("late"); });
  h.d().bind("a_own_panic", [](Context&, const CallArgs&) -> Result<json::Value> { throw std::runtime_error("gone"); });
  EXPECT_EQ(h.call("s_none").value, "Task execution failed: boom");
  EXPECT_EQ(h.call("a_blocking").value, "Task execution failed: disk");
  EXPECT_EQ(h.call("a_later").value, "Task execution failed: late");
  EXPECT_EQ(h.call("a_own_panic").value, "resolve|gone");
  EXPECT_TRUE(h.each_answered_once());
}

TEST(Dispatcher, BlockingTextBodiesAnswerWithTheirText) {
  App app;
  Runtime runtime(2, 4);
  Dispatcher d(app, runtime, {.check_replies = true}, kTable);
  // Written here and read on a pool thread, hence atomic; shared ownership lets the body keep it
  // for as long as the body itself is kept.
  auto mode = std::make_shared<std::atomic<int>>(0);
  d.bind("a_text", [mode](Context&, const CallArgs&) -> Result<std::string> {
    if (*mode == 1) return Error{"no list"};
    if (*mode == 2) throw std::runtime_error("disk");
    if (*mode == 3) return std::string("[1,");
    return std::string(R"([{"name":"a","score":1.0,"x":null}])");
  });
  struct Got {
    std::string how;  // "text", "ok" or "error"
    std::string body;
  };
  auto call = [&](bool with_text) {
    // One promise serves both responders. A second answer would make set_value throw, since a
    // promise takes its value once.
    auto promise = std::make_shared<std::promise<Got>>();
    auto fut = promise->get_future();
    ReplyHandle::RespondText text;
    if (with_text) text = [promise](std::string t) { promise->set_value(Got{"text", std::move(t)}); };
    d.invoke(Call{"a_text", args(R"({"aiEnabled":true})"), nullptr,
                  ReplyHandle([promise](bool ok, json::Value v) {
                    promise->set_value(Got{ok ? "ok" : "error", json::to_json_text(v)});
                  }, std::move(text))});
    // A lost answer shows up as `none` and fails the comparison instead of blocking in get.
    if (fut.wait_for(30s) != std::future_status::ready) return Got{"none", ""};
    return fut.get();
  };
  Got g = call(true);
  EXPECT_EQ(g.how, "text");
  EXPECT_EQ(g.body, R"([{"name":"a","score":1.0,"x":null}])");
  g = call(false);  // no text responder: the text is read back into the value
  EXPECT_EQ(g.how, "ok");
  EXPECT_EQ(g.body, R"([{"name":"a","score":1.0,"x":null}])");
  *mode = 1;
  g = call(true);
  // Errors go to the value responder even when a text responder is present, and the message is a
  // JSON string, so its text carries quotes.
  EXPECT_EQ(g.how, "error");
  EXPECT_EQ(g.body, R"("no list")");
  *mode = 2;
  g = call(true);
  EXPECT_EQ(g.how, "error");
  EXPECT_EQ(g.body, R"("Task execution failed: disk")");
  *mode = 3;  // with replies checked, a text that is not JSON never reaches the page
  g = call(true);
  EXPECT_EQ(g.how, "error");
  EXPECT_EQ(g.body, R"("reply check: command a_text answered a text that is not JSON, its row says json or an error")");
}

TEST(Dispatcher, TextAnswerCountsOnce) {
  int values = 0, texts = 0;
  ReplyHandle reply([&](bool, json::Value) { ++values; }, [&](std::string) { ++texts; });
  // The text answer settles the handle: the two calls after it reach neither responder, which
  // leaves one text and no value.
  reply.succeed_json_text("[1]");
  reply.succeed(2);
  reply.fail("late");
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(values, 0);
  EXPECT_TRUE(reply.answered());
}

TEST(Dispatcher, BlockingBodyAnswersOnceFromAWorkerWhileTheCallerGoesOn) {
  Table h;
  std::promise<void> release;
  // A shared_future, since the body captures it by copy and a plain future cannot be copied.
  auto released = release.get_future().share();
  auto started = std::make_shared<std::promise<void>>();
  auto running = started->get_future();
  h.d().bind("a_blocking", [released, started](Context&, const CallArgs& a) -> Result<json::Value> {
    // Tells the test that the body has begun; without it the check for a pending answer could pass
    // before the task had even started.
    started->set_value();
    // Holds the worker until the test lets go, so the task cannot have answered when the caller
    // looks.
    released.wait();
    return json::Value(a.find<std::string>("section") ? *a.find<std::string>("section") : "none");
  });
  h.d().bind("s_none", [](Context&, const CallArgs&) { return reply::boolean(true); });
  auto fut = h.send("a_blocking", args(R"({"section":null})"));
  // The caller is not held up by the running task: the task is under way and has not answered,
  // and a call on the calling thread answers meanwhile.
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(h.call("s_none").value, true);
  release.set_value();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  const Answer a = fut.get();
  EXPECT_TRUE(a.ok);
  // `section` was sent as null, for which find gives nothing, so the body answers its default.
  EXPECT_EQ(a.value, "none");
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_TRUE(h.each_answered_once());
}

TEST(Dispatcher, AsyncArgumentsAreDecodedInTheTask) {
  Table h;
  h.d().bind("a_flagged", [](Context&, const CallArgs&) -> Result<json::Value> { return nullptr; });
  const Answer a = h.call("a_flagged", args(R"({"aiEnabled":"true"})"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "invalid args `aiEnabled` for command `a_flagged`: invalid type: string \"true\", expected a boolean");
  // Even a refusal that never reaches the body comes from another thread: for this row the
  // decoding is part of the task.
  EXPECT_NE(a.thread, std::this_thread::get_id());
}

TEST(Dispatcher, LaterBodyMayAnswerFromAnyThread) {
  Table h;
  std::promise<void> release;
  auto released = release.get_future().share();
  h.d().bind("a_later", [released](Context&, CallArgs, ReplyHandle reply) {
    // The handle moves into a thread that can outlive the body's own call, so returning from the
    // body does not count as dropping it. The thread keeps its own copy of the future, as it is
    // detached.
    std::thread([released, r = std::move(reply)]() mutable {
      released.wait();
      r.succeed(nullptr);
      r.fail("ignored: already answered");
    }).detach();
  });
  h.d().bind("a_later_too", [](Context&, CallArgs, ReplyHandle) { /* drops its handle */ });
  auto later = h.send("a_later", json::Value::object());
  // Called while a_later still waits. Destroying an unanswered handle produces an answer by
  // itself, so the caller is not left waiting.
  EXPECT_EQ(h.call("a_later_too").value, "Task failed: no answer");
  release.set_value();
  ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(later.get().ok);
  EXPECT_TRUE(h.each_answered_once());
}

TEST(Dispatcher, BindingChecksTheNameAndTheBodysFormAgainstTheRow) {
  Table h;
  const auto value = [](Context&, const CallArgs&) -> Result<json::Value> { return nullptr; };
  const auto text = [](Context&, const CallArgs&) -> Result<std::string> { return std::string("null"); };
  const auto later = [](Context&, CallArgs, ReplyHandle r) { r.succeed(nullptr); };
  // Returns the text of the logic_error that bind throws, or `<bound>` when it returns; an
  // exception of another type leaves the lambda and fails the test.
  const auto message = [&](auto&& bind) -> std::string {
    try {
      bind();
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "<bound>";
  };
  EXPECT_EQ(message([&] { h.d().bind("no_such_command", value); }), "binding no_such_command: no such command");
  EXPECT_EQ(message([&] { h.d().bind("a_text", value); }),
            "binding a_text: its row runs it on the blocking pool with a JSON text answer, which takes a text body, "
            "not a value body");
  EXPECT_EQ(message([&] { h.d().bind("a_blocking", later); }),
            "binding a_blocking: its row runs it on the blocking pool, which takes a value body, not a later body");
  EXPECT_EQ(message([&] { h.d().bind("a_later", text); }),
            "binding a_later: its row runs it answering later by itself, which takes a later body, not a text body");
  EXPECT_EQ(message([&] { h.d().bind("s_none", later); }),
            "binding s_none: its row runs it on the calling thread, which takes a value body, not a later body");
  // The refused attempt just before has left the row free, so the right form still binds.
  EXPECT_EQ(message([&] { h.d().bind("s_none", value); }), "<bound>");
  EXPECT_EQ(message([&] { h.d().bind("s_none", value); }), "binding s_none: bound twice");
  EXPECT_EQ(h.d().bound_count(), 1u);
}

TEST(Dispatcher, ABodyGetsOnlyWhatItsRowInjects) {
  const auto window = std::make_shared<zv::testing::FakeWindow>("main");
  const auto sees = [](Context& ctx, const CallArgs&) -> Result<json::Value> {
    // Both is tested first, as each of the single tests would also be true for it.
    if (ctx.app && ctx.window) return json::Value("both");
    if (ctx.app) return json::Value("app");
    if (ctx.window) return json::Value("window");
    return json::Value("none");
  };
  Harness unchecked(kTable, {.check_replies = false});  // the answers here are texts, not the rows' booleans
  for (const char* name : {"s_app", "s_both", "s_none", "s_window"}) unchecked.d().bind(name, sees);
  // The window goes along with every call, so the answers `app` and `none` show that the row
  // withholds it.
  EXPECT_EQ(unchecked.call("s_app", json::Value::object(), window).value, "app");
  EXPECT_EQ(unchecked.call("s_both", json::Value::object(), window).value, "both");
  EXPECT_EQ(unchecked.call("s_none", json::Value::object(), window).value, "none");
  EXPECT_EQ(unchecked.call("s_window", json::Value::object(), window).value, "window");
}

TEST(Dispatcher, CheckedAnswersKeepToTheirRows) {
  Table h;
  // Shared with the one body bound to three rows, so the loop can change the answer between calls
  // without binding again, which a bound row refuses.
  auto answer = std::make_shared<json::Value>();
  auto fails = std::make_shared<bool>(false);
  const auto body = [answer, fails](Context&, const CallArgs&) -> Result<json::Value> {
    if (*fails) return error("nope");
    return *answer;
  };
  h.d().bind("s_list", body);
  h.d().bind("s_none", body);
  h.d().bind("s_path", body);
  struct Case {
    const char* command;
    const char* value;
    bool fails;
    const char* expected;  // the answer's text; "ok" when the value passes unchanged
  };
  // Each row is tried with answers in its form and with one outside it. The two cases with `fails`
  // set show the difference the row makes: s_none may not fail, so its error turns into a reply
  // check text, while s_path passes `nope` through.
  const Case cases[] = {
      {"s_list", R"(["a","b"])", false, "ok"},
      {"s_list", "[]", false, "ok"},
      {"s_list", R"(["a",1])", false, R"(reply check: command s_list answered ["a",1], its row says text_list and never fails)"},
      {"s_none", "true", false, "ok"},
      {"s_none", "\"yes\"", false, R"(reply check: command s_none answered "yes", its row says boolean and never fails)"},
      {"s_none", "true", true, "reply check: command s_none answered the error nope, its row says boolean and never fails"},
      {"s_path", "null", false, "ok"},
      {"s_path", "null", true, "nope"},  // a row that may fail answers its error
      {"s_path", "0", false, "reply check: command s_path answered 0, its row says nothing or an error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.value);
    *answer = args(c.value);
    *fails = c.fails;
    const Answer a = h.call(c.command, args(R"({"path":"/x"})"));
    if (std::string_view(c.expected) == "ok") {
      EXPECT_TRUE(a.ok);
      EXPECT_EQ(a.value, *answer);
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, c.expected);
    }
  }
  // Unchecked, the same answers pass as they are.
  Harness unchecked(kTable, {.check_replies = false});
  unchecked.d().bind("s_none", body);
  *answer = args("\"yes\"");
  *fails = false;
  EXPECT_EQ(unchecked.call("s_none").value, "yes");
}

TEST(Dispatcher, EveryReplyFormHasAWitness) {
  // One answer of each form that passes, and one that does not.
  const std::tuple<Reply, const char*, const char*> cases[] = {
      {Reply::nothing, "null", "0"},
      {Reply::boolean, "false", "null"},
      {Reply::text, "\"\"", "null"},
      {Reply::opt_text, "null", "1"},
      {Reply::f32, "null", "\"1\""},
      {Reply::f64, "0.5", "[]"},
      {Reply::u64, "3", "-3"},
      {Reply::opt_u64, "null", "1.5"},
      {Reply::text_list, R"(["a"])", "[null]"},
      {Reply::hotkey_failures, R"([[1,"Alt+Q"]])", R"([["1","Alt+Q"]])"},
      {Reply::opt_cursor, "[1.5,-2]", "[1]"},
      {Reply::work_area, "[0,0,1920,1080]", "[0,0,1920]"},
      {Reply::trim_status, R"({"folders":[]})", "[]"},
      {Reply::installed_plugins, "{}", "[]"},
      {Reply::effect_list, "[]", "{}"},
  };
  for (const auto& [form, good, bad] : cases) {
    SCOPED_TRACE(reply_form_name(form));
    // Null passes for f32 because a number that is not finite is written as null. The refused `-3`
    // and `1.5` show that the u64 forms take whole numbers from zero up.
    EXPECT_TRUE(has_reply_form(form, args(good)));
    EXPECT_FALSE(has_reply_form(form, args(bad)));
  }
  EXPECT_TRUE(has_reply_form(Reply::json, args("[1,{}]")));
  EXPECT_TRUE(has_reply_form(Reply::opt_json, args("null")));
}

TEST(Dispatcher, BuiltinCommands) {
  Harness h;
  BuiltinState state;
  register_builtin_commands(h.d(), state);
  EXPECT_EQ(h.call("dev_build").value, false);
  EXPECT_EQ(h.call("get_dock_mode").value, false);
  EXPECT_EQ(h.call("get_system_fonts").value, json::Value::array());
  EXPECT_EQ(h.call("get_font_styles", args(R"({"family":"Arial"})")).value, json::Value::array());
  EXPECT_EQ(h.call("get_font_styles").value,
            "invalid args `family` for command `get_font_styles`: command get_font_styles missing required key family");
  EXPECT_EQ(h.call("dev_eval_result", args(R"({"value":5})")).value,
            "invalid args `value` for command `dev_eval_result`: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(h.call("dev_eval_result", args(R"({"value":"x"})")).value.is_null());
  // Compared as text, which tells the integer `0` from `0.0`.
  EXPECT_EQ(json::to_json_text(h.call("install_effects_to_resolve").value), "0");
  EXPECT_TRUE(h.call("upd_test_idle").value.is_null());
  EXPECT_TRUE(h.call("sys_idle_secs").value.is_number_unsigned());

  EXPECT_EQ(h.call("launched_by_autostart").value, false);
  // Set after registration, so the command has to read the state on each call and not when it is
  // bound.
  state.launched_by_autostart.store(true);
  EXPECT_EQ(h.call("launched_by_autostart").value, true);

  EXPECT_TRUE(h.call("audio_find_stop").ok);
  EXPECT_TRUE(state.audio_find_stop.load());

  h.call("browser_login_cancel");
  h.call("browser_login_cancel", args("42"));  // no arguments: the value is never looked at
  // Each cancel adds one, and the call with a bare `42` counts like the other.
  EXPECT_EQ(state.login_generation.load(), 2u);
}

// The fraction is cut off, so 2.9 gives 2. Negative numbers, NaN and infinity give 0, while a
// finite value that is too large, such as 1e30 against a limit near 1.8e19, is held at UINT64_MAX.
TEST(Dispatcher, IdleSecondsConversion) {
  const std::pair<double, std::uint64_t> cases[] = {
      {0.0, 0}, {-3.5, 0}, {2.9, 2}, {std::nan(""), 0}, {INFINITY, 0}, {1e30, UINT64_MAX}, {12.0, 12},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(idle_seconds_reply(in), out) << in;
}

}  // namespace
}  // namespace zv::commands
