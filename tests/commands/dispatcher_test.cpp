#include "commands/dispatcher.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "commands/builtin_commands.h"
#include "core/data_dirs.h"
#include "core/runtime.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_home.h"

namespace zv::commands {
namespace {

using namespace std::chrono_literals;

using zv::testing::Answer;
using zv::testing::args;
using Harness = zv::testing::CommandHarness;

TEST(Dispatcher, UnknownAndUnboundNamesAreNotFound) {
  Harness h;
  register_builtin_commands(h.d());
  for (const char* name : {"set_sfx_path", "Launched_by_autostart", "launched_by_autostart ", "launched_by_autostar",
                           "", "get_sfx_files" /* in the table, not bound here */}) {
    const Answer a = h.call(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, "command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(h.call("launched_by_autostart").ok);
}

TEST(Dispatcher, SyncBodyRunsOnTheCallingThreadAndDecodesFirst) {
  Harness h;
  int runs = 0;
  h.d().bind_sync("open_folder", [&](Context&, const CallArgs& a) -> Result<json::Value> {
    ++runs;
    if (a.text("path").empty()) return error("пустой путь");
    return nullptr;
  });
  const Answer ok = h.call("open_folder", args(R"({"path":"/x","extra":1})"));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.thread, std::this_thread::get_id());
  const Answer failed = h.call("open_folder", args(R"({"path":""})"));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "пустой путь");
  const Answer bad = h.call("open_folder", args(R"({"path":null})"));
  EXPECT_EQ(bad.value, "invalid args `path` for command `open_folder`: invalid type: null, expected a string");
  const Answer missing = h.call("open_folder", args("[1,2]"));
  EXPECT_EQ(missing.value, "invalid args `path` for command `open_folder`: command open_folder missing required key path");
  EXPECT_EQ(runs, 2);
}

TEST(Dispatcher, BodyThatThrowsAnswersAnError) {
  Harness h;
  h.d().bind_sync("clip_text", [](Context&, const CallArgs&) -> Result<json::Value> { throw std::runtime_error("boom"); });
  h.d().bind_blocking("get_sfx_files", [](Context&, const CallArgs&) -> Result<json::Value> {
    throw std::runtime_error("disk");
  });
  h.d().bind_async("upd_check", [](Context&, CallArgs, ReplyHandle) { throw std::runtime_error("late"); });
  EXPECT_EQ(h.call("clip_text").value, "Task execution failed: boom");
  EXPECT_EQ(h.call("get_sfx_files", args(R"({"aiEnabled":true})")).value, "Task execution failed: disk");
  EXPECT_EQ(h.call("upd_check").value, "Task execution failed: late");
  EXPECT_TRUE(h.each_answered_once());
}

TEST(Dispatcher, BlockingTextBodiesAnswerWithTheirText) {
  App app;
  Runtime runtime(2, 4);
  Dispatcher d(app, runtime);
  auto mode = std::make_shared<std::atomic<int>>(0);
  d.bind_blocking_text("get_sfx_files", [mode](Context&, const CallArgs&) -> Result<std::string> {
    if (*mode == 1) return Error{"no list"};
    if (*mode == 2) throw std::runtime_error("disk");
    return std::string(R"([{"name":"a","score":1.0,"x":null}])");
  });
  struct Got {
    std::string how;  // "text", "ok" or "error"
    std::string body;
  };
  auto call = [&](bool with_text) {
    auto promise = std::make_shared<std::promise<Got>>();
    auto fut = promise->get_future();
    ReplyHandle::RespondText text;
    if (with_text) text = [promise](std::string t) { promise->set_value(Got{"text", std::move(t)}); };
    d.invoke(Call{"get_sfx_files", args(R"({"aiEnabled":true})"), nullptr,
                  ReplyHandle([promise](bool ok, json::Value v) {
                    promise->set_value(Got{ok ? "ok" : "error", json::to_json_text(v)});
                  }, std::move(text))});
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
  EXPECT_EQ(g.how, "error");
  EXPECT_EQ(g.body, R"("no list")");
  *mode = 2;
  g = call(true);
  EXPECT_EQ(g.how, "error");
  EXPECT_EQ(g.body, R"("Task execution failed: disk")");
}

TEST(Dispatcher, TextAnswerCountsOnce) {
  int values = 0, texts = 0;
  ReplyHandle reply([&](bool, json::Value) { ++values; }, [&](std::string) { ++texts; });
  reply.succeed_json_text("[1]");
  reply.succeed(2);
  reply.fail("late");
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(values, 0);
  EXPECT_TRUE(reply.answered());
}

TEST(Dispatcher, AsyncAnswersOnceFromAWorkerWhileTheCallerGoesOn) {
  Harness h;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto started = std::make_shared<std::promise<void>>();
  auto running = started->get_future();
  h.d().bind_blocking("sfx_durations", [released, started](Context&, const CallArgs& a) -> Result<json::Value> {
    started->set_value();
    released.wait();
    return json::Value(a.find<std::string>("section") ? *a.find<std::string>("section") : "none");
  });
  auto fut = h.send("sfx_durations", args(R"({"section":null})"));
  // The caller is not held up by the running task: the task is under way and has not answered.
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut.wait_for(0ms), std::future_status::timeout);
  EXPECT_TRUE(h.call("launched_by_autostart").value.is_string());  // unbound here: answered at once
  release.set_value();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  const Answer a = fut.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "none");
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_TRUE(h.each_answered_once());
}

TEST(Dispatcher, AsyncArgumentsAreDecodedInTheTask) {
  Harness h;
  h.d().bind_blocking("get_sfx_files", [](Context&, const CallArgs&) -> Result<json::Value> { return nullptr; });
  const Answer a = h.call("get_sfx_files", args(R"({"aiEnabled":"true"})"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "invalid args `aiEnabled` for command `get_sfx_files`: invalid type: string \"true\", expected a boolean");
  EXPECT_NE(a.thread, std::this_thread::get_id());
}

TEST(Dispatcher, AsyncBodyMayAnswerLaterFromAnyThread) {
  Harness h;
  h.d().bind_async("upd_check", [](Context&, CallArgs, ReplyHandle reply) {
    std::thread([r = std::move(reply)]() mutable {
      std::this_thread::sleep_for(10ms);
      r.succeed(nullptr);
      r.fail("ignored: already answered");
    }).detach();
  });
  h.d().bind_async("upd_prefetch", [](Context&, CallArgs, ReplyHandle) { /* drops its handle */ });
  const Answer a = h.call("upd_check");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(h.call("upd_prefetch").value, "Task failed: no answer");
  EXPECT_TRUE(h.each_answered_once());
}

TEST(Dispatcher, BindingChecksTheTable) {
  Harness h;
  const SyncBody sync = [](Context&, const CallArgs&) -> Result<json::Value> { return nullptr; };
  EXPECT_THROW(h.d().bind_sync("no_such_command", sync), std::logic_error);
  EXPECT_THROW(h.d().bind_sync("get_sfx_files", sync), std::logic_error);  // asynchronous
  h.d().bind_sync("clip_text", sync);
  EXPECT_THROW(h.d().bind_sync("clip_text", sync), std::logic_error);
}

TEST(Dispatcher, BuiltinCommands) {
  Harness h;
  register_builtin_commands(h.d());
  EXPECT_EQ(h.call("dev_build").value, false);
  EXPECT_EQ(h.call("get_dock_mode").value, false);
  EXPECT_EQ(h.call("get_system_fonts").value, json::Value::array());
  EXPECT_EQ(h.call("get_font_styles", args(R"({"family":"Arial"})")).value, json::Value::array());
  EXPECT_EQ(h.call("get_font_styles").value,
            "invalid args `family` for command `get_font_styles`: command get_font_styles missing required key family");
  EXPECT_EQ(h.call("dev_eval_result", args(R"({"value":5})")).value,
            "invalid args `value` for command `dev_eval_result`: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(h.call("dev_eval_result", args(R"({"value":"x"})")).value.is_null());
  EXPECT_EQ(json::to_json_text(h.call("install_effects_to_resolve").value), "0");
  EXPECT_TRUE(h.call("upd_test_idle").value.is_null());
  EXPECT_TRUE(h.call("sys_idle_secs").value.is_number_unsigned());

  launched_by_autostart_flag().store(true);
  EXPECT_EQ(h.call("launched_by_autostart").value, true);
  launched_by_autostart_flag().store(false);

  audio_find_stop_flag().store(false);
  EXPECT_TRUE(h.call("audio_find_stop").ok);
  EXPECT_TRUE(audio_find_stop_flag().load());

  const auto before = login_generation().load();
  h.call("browser_login_cancel");
  h.call("browser_login_cancel", args("42"));  // no arguments: the value is never looked at
  EXPECT_EQ(login_generation().load(), before + 2);
}

TEST(Dispatcher, IdleSecondsConversion) {
  const std::pair<double, std::uint64_t> cases[] = {
      {0.0, 0}, {-3.5, 0}, {2.9, 2}, {std::nan(""), 0}, {INFINITY, 0}, {1e30, UINT64_MAX}, {12.0, 12},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(idle_seconds_reply(in), out) << in;
}

}  // namespace
}  // namespace zv::commands
