/*
 * Drives HelperService end to end: a test sends JSON requests through call and compares the
 * answers with the request lines and start record that HelperHome gives back. The cmd of a request
 * picks the situation, such as echo, hold, silent or die. Where a home is used it is declared
 * before the service, so it is destroyed after it and the files outlive their user. Tests that
 * need a call in flight start it with std::async and poll h.requests() before the next step, since
 * a request seen there has certainly been sent.
 */
#include "engines/helper_service.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/engines/helper_fixture.h"
#include "tests/support/fake_events.h"

namespace zv::engines {
namespace {

using namespace std::chrono_literals;
using testing::HelperHome;
using testing::read_text;

// Unwraps without a check, so pass only literals that are known to be valid JSON.
json::Value req(std::string_view text) { return json::parse_json(text).value(); }

// Collects the log in a file of the test's home.
class LogFile {
 public:
  // The log path is shared by the whole process, so it is reset before it is set and again in the
  // destructor. Two LogFile objects alive at once would take the log from each other.
  explicit LogFile(const std::filesystem::path& path) : path_(path) {
    zv::testing::reset_log_path();
    set_log_path(path_);
  }
  ~LogFile() { zv::testing::reset_log_path(); }
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  int count(std::string_view text) const {
    const std::string all = read_text(path_);
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

 private:
  std::filesystem::path path_;
};

TEST(HelperService, FirstCallStartsTheServiceWithItsEnvironmentAndSendsIdLast) {
  HelperHome h;
  LogFile log(h.home().path() / "app.log");
  // The temporary stream closes at the end of the statement, so the old line is on disk before the
  // service starts. Its absence at the end of the test shows that a start empties this log instead
  // of appending to it.
  std::ofstream(h.studio() / "studio_helper.log") << "left from the last run\n";
  const auto folder = h.sound_folder("sounds", {"door slam.wav", "rain.mp3"});

  // A fixed count of 16 makes the thread variables below predictable on every machine: a quarter
  // of it is 4.
  HelperService helper(HelperService::Options{.hardware_threads = [] { return std::optional<unsigned>(16); }});
  json::Value load = json::Value::object();
  load["cmd"] = "load";
  load["roots"] = json::Value::array({folder.string()});
  Result<json::Value> answer = helper.call(load, 10s);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ((*answer)["items"].size(), 2u);
  EXPECT_EQ((*answer)["roots"][0][1], 2);

  ASSERT_EQ(h.requests().size(), 1u);
  // Compared as text because the order of keys matters: the caller's keys keep their order and the
  // id comes after them. Ids start at 1.
  EXPECT_EQ(h.requests()[0], R"({"cmd":"load","roots":[")" + folder.string() + R"("],"id":1})");
  const json::Value start = h.start_record();
  EXPECT_EQ(start["argv"], json::Value::array({"serve"}));
  const json::Value& env = start["env"];
  EXPECT_EQ(env["HF_HUB_OFFLINE"], "1");
  EXPECT_EQ(env["ZS_ONNX"], (h.studio() / "models").string());
  EXPECT_EQ(env["ZS_DATA"], h.studio().string());
  EXPECT_EQ(env["PYTHONUTF8"], "1");
  EXPECT_EQ(env["PYTHONIOENCODING"], "utf-8");
  for (const char* name : {"ZS_THREADS", "OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"})
    EXPECT_EQ(env[name], "4") << name;
  // A test run already niced above 10 cannot lower its child's niceness.
  EXPECT_EQ(start["nice"], std::max(10, nice(0)));
  EXPECT_EQ(read_text(h.studio() / "studio_helper.log").find("left from"), std::string::npos);
  EXPECT_EQ(log.count("helper: служба помощника запущена"), 1);
}

TEST(HelperService, ThreadCountFollowsTheMachine) {
  // The expected count is a quarter of the hardware threads, rounded down and held between 2 and
  // 6. So 7 gives 1 and is raised to 2, 23 gives 5, and 32 gives 8 and is lowered to 6. An unknown
  // count gives 2.
  const std::vector<std::pair<std::optional<unsigned>, unsigned>> cases{
      {std::nullopt, 2}, {4, 2}, {7, 2}, {8, 2}, {12, 3}, {16, 4}, {20, 5}, {23, 5}, {24, 6}, {32, 6}};
  for (const auto& [threads, expected] : cases) EXPECT_EQ(helper_thread_count(threads), expected);
}

TEST(HelperService, AnIdOfTheCallerIsReplacedWhereItStands) {
  HelperHome h;
  HelperService helper;
  ASSERT_TRUE(helper.call(req(R"({"id":"mine","cmd":"echo","x":1})"), 10s));
  // Unlike a request without an id, where the number is appended, the key stays first here and
  // only its value changes, from a text to the number 1.
  EXPECT_EQ(h.requests().back(), R"({"id":1,"cmd":"echo","x":1})");
}

TEST(HelperService, AnswersAreJudgedByOkAndError) {
  HelperHome h;
  HelperService helper;
  struct Case {
    const char* reply;
    std::optional<std::string> error;  // none: the call succeeds
  };
  // Only the boolean true counts as success, so 1 and "true" both fail. A text in error is passed
  // on as it is, even when empty; a missing error or one that is not a text, like 7, becomes the
  // word "error".
  const std::vector<Case> cases{
      {R"({"ok":false})", "error"},
      {R"({"ok":1})", "error"},
      {R"({"ok":false,"error":""})", ""},
      {R"({"ok":false,"error":"busy indexing"})", "busy indexing"},
      {R"({"ok":"true","error":7})", "error"},
      {R"({"ok":true,"items":[]})", std::nullopt},
  };
  for (const Case& c : cases) {
    json::Value request = req(R"({"cmd":"echo"})");
    request["reply"] = req(c.reply);
    Result<json::Value> answer = helper.call(request, 10s);
    if (c.error) {
      ASSERT_FALSE(answer) << c.reply;
      EXPECT_EQ(answer.error(), *c.error) << c.reply;
    } else {
      ASSERT_TRUE(answer) << answer.error();
      // The expected id is copied from the answer itself, so this line checks that the id is kept
      // and stands last, not which number it has.
      EXPECT_EQ(json::to_json_text(*answer), R"({"ok":true,"items":[],"id":)" + std::to_string((*answer)["id"].get<int>()) + "}");
    }
  }
}

TEST(HelperService, StartFailuresAreToldInOrder) {
  {
    // No HelperHome is needed, because the lookup of the studio folder already yields nothing and
    // the call ends there.
    HelperService helper(HelperService::Options{.studio_dir = [] { return std::optional<std::filesystem::path>(); }});
    EXPECT_EQ(helper.call(req(R"({"cmd":"echo"})"), 5s).error(), "no LOCALAPPDATA");
  }
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& studio)> change;
    std::string error;
  };
  namespace fs = std::filesystem;
  // With both the models and the executable gone the error is "models", which fixes the order of
  // the checks. The dangling link shows that a directory entry is not enough: the file it leads to
  // must exist.
  const std::vector<Case> cases{
      {"one model row missing", [](const fs::path& s) { fs::remove(s / "models/clap_mel.npy"); }, "models"},
      {"a dangling link for a model",
       [](const fs::path& s) {
         fs::remove(s / "models/clap.json");
         fs::create_symlink(s / "models/nowhere.json", s / "models/clap.json");
       },
       "models"},
      {"the tokenizer missing", [](const fs::path& s) { fs::remove_all(s / "models/clap_tok"); }, "models"},
      {"models and executable missing",
       [](const fs::path& s) {
         fs::remove(s / "models/clap_labels.npz");
         fs::remove(s / "helper/vidazodi/vidazodi");
       },
       "models"},
      {"the executable missing", [](const fs::path& s) { fs::remove(s / "helper/vidazodi/vidazodi"); }, "helper"},
  };
  for (const Case& c : cases) {
    HelperHome h;
    c.change(h.studio());
    HelperService helper;
    EXPECT_EQ(helper.call(req(R"({"cmd":"echo"})"), 5s).error(), c.error) << c.what;
    EXPECT_FALSE(helper.available()) << c.what;
  }
  {
    HelperHome h;
    const auto exe = h.studio() / "helper/vidazodi/vidazodi";
    fs::remove(exe);
    // The file exists, so the "helper" error for a missing executable does not apply. The failure
    // comes from the launch itself and is told apart by its "helper: " prefix.
    HelperHome::touch(exe);  // present but not runnable
    HelperService helper;
    const auto failed = helper.call(req(R"({"cmd":"echo"})"), 5s);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("helper: ")) << failed.error();
  }
}

TEST(HelperService, TheUnquantisedTextEncoderAlsoCompletesTheModelSet) {
  HelperHome h;
  // Renaming takes the int8 file away, so the set is complete only if the other name is accepted
  // in its place.
  std::filesystem::rename(h.studio() / "models/clap_text_int8.onnx", h.studio() / "models/clap_text.onnx");
  HelperService helper;
  EXPECT_TRUE(helper.available());
  EXPECT_TRUE(helper.call(req(R"({"cmd":"echo"})"), 10s));
}

TEST(HelperService, AnswersInReverseOrderReachTheirOwnCallers) {
  HelperHome h;
  HelperService helper;
  // This call must be sent first to get id 1. The loop below waits for its request, otherwise
  // "release" could overtake it and the two ids would be swapped.
  auto held = std::async(std::launch::async, [&] { return helper.call(req(R"({"cmd":"hold"})"), 10s); });
  while (h.requests().empty()) std::this_thread::sleep_for(10ms);
  Result<json::Value> released = helper.call(req(R"({"cmd":"release"})"), 10s);
  Result<json::Value> first = held.get();
  ASSERT_TRUE(released && first);
  EXPECT_EQ((*released)["cmd"], "release");
  EXPECT_EQ((*first)["cmd"], "hold");
  EXPECT_EQ((*first)["id"], 1);
  EXPECT_EQ((*released)["id"], 2);
}

TEST(HelperService, AProgressLineWithAWaitersIdIsAnEventAndTheWaitGoesOn) {
  HelperHome h;
  testing::ScopedFakeEvents events;
  HelperService helper;
  Result<json::Value> answer = helper.call(req(R"({"cmd":"progress"})"), 10s);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["cmd"], "progress");
  const auto progress = events->named("sfx-ai-progress");
  ASSERT_EQ(progress.size(), 1u);
  // The line bears the id of the pending call, yet it must not complete it. It is passed on whole
  // as the payload, id included.
  EXPECT_EQ(json::to_json_text(progress[0].payload), R"({"ev":"progress","id":1,"done":5,"total":10})");
  EXPECT_EQ(progress[0].target, "");
}

TEST(HelperService, LinesThatAreNotAnswersAreSkippedAndReadingGoesOn) {
  HelperHome h;
  LogFile log(h.home().path() / "app.log");
  HelperService helper;
  // The pid is read after a first successful call, because there is no service to ask about before
  // one. The same pid at the end shows that the noise caused no restart.
  const int pid_before = [&] {
    EXPECT_TRUE(helper.call(req(R"({"cmd":"echo"})"), 10s));
    return helper.running_pid();
  }();
  // Garbage, invalid UTF-8 carrying the waiter's id, arrays, ids -1 and 2.5, an unknown id.
  Result<json::Value> noisy = helper.call(req(R"({"cmd":"noisy"})"), 10s);
  ASSERT_TRUE(noisy) << noisy.error();
  EXPECT_EQ((*noisy)["cmd"], "noisy");
  EXPECT_TRUE(helper.call(req(R"({"cmd":"echo"})"), 10s));
  EXPECT_EQ(helper.running_pid(), pid_before);
  EXPECT_EQ(log.count("JSON"), 0);
}

TEST(HelperService, AServiceThatDiesFailsItsWaitersOnceAndTheNextCallRestartsIt) {
  HelperHome h;
  LogFile log(h.home().path() / "app.log");
  HelperService helper;
  // Both limits are 20 seconds, so a quick "helper exited" comes from the death of the process and
  // not from a time-out.
  auto one = std::async(std::launch::async, [&] { return helper.call(req(R"({"cmd":"silent"})"), 20s); });
  auto two = std::async(std::launch::async, [&] { return helper.call(req(R"({"cmd":"silent"})"), 20s); });
  while (h.requests().size() < 2) std::this_thread::sleep_for(10ms);
  const int old_pid = helper.running_pid();
  // The assertion must stand before the kill: a pid of 0 would send SIGKILL to the test's own
  // process group.
  ASSERT_GT(old_pid, 0);
  ::kill(old_pid, SIGKILL);
  EXPECT_EQ(one.get().error(), "helper exited");
  EXPECT_EQ(two.get().error(), "helper exited");

  Result<json::Value> next = helper.call(req(R"({"cmd":"echo"})"), 10s);
  ASSERT_TRUE(next) << next.error();
  // Numbering goes on across the restart: ids 1 and 2 belong to the failed calls and are not given
  // out again.
  EXPECT_EQ((*next)["id"], 3);
  EXPECT_NE(helper.running_pid(), old_pid);
  EXPECT_TRUE(testing::is_reaped(old_pid));
  // Two waiters failed, but the end is logged once for the process and not once for each waiter.
  // The two start lines are the first start and the restart.
  EXPECT_EQ(log.count("helper: служба помощника завершилась"), 1);
  EXPECT_EQ(log.count("helper: служба помощника запущена"), 2);
}

TEST(HelperService, ANewStartIsNotFailedByTheEndOfTheOldOne) {
  HelperHome h;
  HelperService helper;
  // The service ends by itself after the request is read: the next call restarts it.
  EXPECT_EQ(helper.call(req(R"({"cmd":"die"})"), 10s).error(), "helper exited");
  // Several calls in a row give a late notice about the old process time to arrive; it must not
  // fail a call that waits on the new one.
  for (int i = 0; i < 5; ++i) {
    Result<json::Value> answer = helper.call(req(R"({"cmd":"echo"})"), 10s);
    EXPECT_TRUE(answer) << answer.error();
  }
}

TEST(HelperService, ASilentServiceTimesOutAndStopKillsAndReaps) {
  HelperHome h;
  HelperService helper;
  EXPECT_EQ(helper.call(req(R"({"cmd":"silent"})"), 1s).error(), "timeout");
  // The request that timed out is still in the record, so the loop below waits for a second one
  // before the service is stopped.
  auto waiting = std::async(std::launch::async, [&] { return helper.call(req(R"({"cmd":"silent"})"), 20s); });
  while (h.requests().size() < 2) std::this_thread::sleep_for(10ms);
  const int pid = helper.running_pid();
  helper.stop();
  EXPECT_EQ(waiting.get().error(), "helper exited");
  EXPECT_EQ(helper.running_pid(), 0);
  EXPECT_TRUE(testing::is_reaped(pid));
}

TEST(HelperService, ConcurrentCallsEachGetTheirOwnAnswer) {
  HelperHome h;
  HelperService helper;
  // Declared after helper on purpose: a future from std::async waits in its destructor, so even if
  // an assertion leaves the test early, the calls end before the service is destroyed.
  std::vector<std::future<Result<json::Value>>> calls;
  for (int i = 0; i < 16; ++i) {
    // The index is captured by value because the loop changes it while the tasks run. It comes
    // back as n, which shows whether an answer reached the wrong caller.
    calls.push_back(std::async(std::launch::async, [&helper, i] {
      json::Value request = req(R"({"cmd":"echo"})");
      request["reply"] = json::Value::object({{"ok", true}, {"n", i}});
      return helper.call(request, 20s);
    }));
  }
  for (int i = 0; i < 16; ++i) {
    Result<json::Value> answer = calls[i].get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["n"], i);
  }
}

}  // namespace
}  // namespace zv::engines
