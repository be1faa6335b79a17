/*
 * Runs a JSON-lines client against a small Python service that is written to a scratch folder and
 * started as a real child process. Each request names an operation, and the service answers it at
 * once, late, out of order or not at all, so the tests can see how answers find their requests.
 * Lines that answer no request go to an event log, which the tests also use to learn how far the
 * service has got. Callbacks fill the event and stderr lists while a test runs, so both lists are
 * behind mutexes.
 */
#include "tests/support/scratch_dir.h"
#include "platform/json_lines.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fake service: one JSON object a line, operations chosen by "op".
constexpr const char* kService = R"PY(
import json, os, subprocess, sys, threading, time

out_lock = threading.Lock()
def send(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
        sys.stdout.flush()

worker = None
if os.environ.get("FAKE_WORKER") == "1":
    worker = subprocess.Popen(["sleep", "30"])
send({"event": "ready", "worker": worker.pid if worker else None})

held = []
for raw in sys.stdin:
    req = json.loads(raw)
    op = req.get("op")
    rid = req["id"]
    if op == "echo":
        send({"id": rid, "text": req.get("text"),
              "env": [os.environ.get("PYTHONUTF8"), os.environ.get("PYTHONIOENCODING")]})
    elif op == "raw":
        send({"id": rid, "raw": raw.rstrip("\n")})
    elif op == "later":
        delay = req["delay_ms"] / 1000.0
        threading.Timer(delay, send, args=({"id": rid, "token": req["token"]},)).start()
    elif op == "hold":
        held.append(rid)
        send({"event": "held", "count": len(held)})
    elif op == "release":
        send({"id": rid, "released": len(held)})
        for h in reversed(held):
            send({"id": h, "late": True})
        held.clear()
    elif op == "progress":
        for i in range(3):
            send({"progress": i})
        send({"id": rid, "done": True})
    elif op == "stderr":
        sys.stderr.write("warning: " + req["text"] + "\n")
        sys.stderr.flush()
        send({"id": rid})
    elif op == "junk":
        with out_lock:
            sys.stdout.write("not json at all\n[1, 2]\n")
            sys.stdout.flush()
        send({"id": "text id", "kind": "event with a text id"})
        send({"id": rid})
    elif op == "die":
        os._exit(3)
)PY";

using zv::testing::ScratchDir;

std::string read_file(const fs::path& path) { return zv::testing::read_text(path); }

// Polls up to 500 times, 10 ms apart, so it gives up after about 5 seconds. A zombie counts as
// ended, because an orphaned worker may wait a while for its new parent to reap it.
bool ends_soon(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself hold a ')', so the last one is taken.
    // In "123 (sleep) Z 1" it is at index 10 and the state letter at 12.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Events seen by the client, with a way to wait for one.
class EventLog {
 public:
  void add(const json::Value& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // Returns a copy made under the lock, so a test can walk it while events still come in.
  std::vector<json::Value> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Rescans the whole list on each wake, so an event that came before the call is found too. With
  // several matches the latest wins; after 10 seconds without one the result is empty.
  std::optional<json::Value> wait_for(const std::string& key, const json::Value& value) {
    std::unique_lock lock(mutex_);
    std::optional<json::Value> found;
    changed_.wait_for(lock, 10s, [&] {
      for (const json::Value& e : events_) {
        if (e.contains(key) && e[key] == value) found = e;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json::Value> events_;
};

// The callbacks made in start() hold this fixture's address, so a client must not outlive it. The
// tests keep clients as locals, which are gone before the fixture's members are.
class JsonLines : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::testing::reset_log_path();
    set_log_path(dir_.path() / "app.log");
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before Python reads it.
    std::ofstream(dir_.path() / "service.py") << kService;
  }
  void TearDown() override { zv::testing::reset_log_path(); }

  // Sets both Python variables to values the service must not see: the echo test expects "1" and
  // "utf-8" back, so the client's own settings have to win over the spec's.
  ChildSpec service_spec() const {
    ChildSpec spec;
    spec.program = "python3";
    spec.args = {"-u", (dir_.path() / "service.py").string()};
    spec.log_area = "test: ";
    // The test process's own settings must not decide what the service sees.
    spec.env = {{"PYTHONUTF8", "0"}, {"PYTHONIOENCODING", "latin-1"}};
    return spec;
  }

  // Throws instead of using ASSERT, which works only in functions returning void; gtest reports
  // the exception as a failure. When it returns, the "ready" event is already in events_.
  JsonLinesClient start(ChildSpec spec) {
    JsonLinesOptions options;
    options.on_event = [this](const json::Value& e) { events_.add(e); };
    options.on_stderr_line = [this](std::string_view line) {
      std::lock_guard lock(stderr_mutex_);
      // Copies the text, so the list does not depend on how long the view's buffer lives.
      stderr_lines_.emplace_back(line);
    };
    options.stop_grace = 2000ms;
    Result<JsonLinesClient> client = JsonLinesClient::start(std::move(spec), std::move(options));
    if (!client) throw std::runtime_error(client.error());
    // Requests may go out at once; waiting for "ready" only makes the event checks exact.
    if (!events_.wait_for("event", "ready")) throw std::runtime_error("service not ready");
    return std::move(*client);
  }
  JsonLinesClient start() { return start(service_spec()); }

  std::string log_text() const { return read_file(dir_.path() / "app.log"); }

  ScratchDir dir_;
  EventLog events_;
  std::mutex stderr_mutex_;
  std::vector<std::string> stderr_lines_;
};

// The text holds Cyrillic, quotes and a newline. A newline sent unescaped would cut the request
// into two lines, and neither would parse.
TEST_F(JsonLines, AnswersCarryTheirRequestAndThePythonEnvironment) {
  JsonLinesClient client = start();
  EXPECT_TRUE(client.is_running());
  Result<json::Value> answer = client.request({{"op", "echo"}, {"text", "привет \"мир\"\n"}}, 10s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["text"], "привет \"мир\"\n");
  EXPECT_EQ((*answer)["env"], json::Value::parse(R"(["1", "utf-8"])"));
  EXPECT_TRUE((*answer)["id"].is_number_unsigned());
}

TEST_F(JsonLines, RequestIsOneCompactLineWithAFreshIdFirst) {
  JsonLinesClient client = start();
  Result<json::Value> first = client.request({{"op", "raw"}, {"x", 1}, {"s", "a b"}}, 10s);
  ASSERT_TRUE(first.ok()) << first.error();
  const std::uint64_t id = (*first)["id"].get<std::uint64_t>();
  // The service sends back the line as it read it, so this pins the exact form: id first, then the
  // caller's keys in their order, with no spaces between tokens.
  EXPECT_EQ((*first)["raw"], "{\"id\":" + std::to_string(id) + ",\"op\":\"raw\",\"x\":1,\"s\":\"a b\"}");

  // An id of the caller's own is replaced, never sent twice.
  Result<json::Value> second = client.request({{"id", "mine"}, {"op", "raw"}}, 10s);
  ASSERT_TRUE(second.ok()) << second.error();
  const std::uint64_t next = (*second)["id"].get<std::uint64_t>();
  EXPECT_GT(next, id);
  EXPECT_EQ((*second)["raw"], "{\"id\":" + std::to_string(next) + ",\"op\":\"raw\"}");

  // Only an object has room for an id field, so an array or a bare string gives an error.
  EXPECT_FALSE(client.request(json::Value::array({1, 2}), 10s).ok());
  EXPECT_FALSE(client.request("text", 10s).ok());
}

// "release" answers itself first and the held request after it, so the older request gets the
// later answer. The held one needs its own thread, because request() blocks until its answer
// comes.
TEST_F(JsonLines, MatchesAnswersThatComeOutOfOrder) {
  JsonLinesClient client = start();
  std::optional<Result<json::Value>> held;
  std::thread holder([&] { held.emplace(client.request({{"op", "hold"}}, 10s)); });
  // Without this wait "release" could overtake "hold", find nothing held, and leave the other
  // thread to time out.
  EXPECT_TRUE(events_.wait_for("count", 1));

  Result<json::Value> released = client.request({{"op", "release"}}, 10s);
  holder.join();
  ASSERT_TRUE(released.ok()) << released.error();
  EXPECT_EQ((*released)["released"], 1);
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(held->ok()) << held->error();
  EXPECT_EQ((**held)["late"], true);
  EXPECT_LT((**held)["id"].get<std::uint64_t>(), (*released)["id"].get<std::uint64_t>());
}

TEST_F(JsonLines, LinesWithoutAKnownIdAreEvents) {
  JsonLinesClient client = start();
  Result<json::Value> answer = client.request({{"op", "progress"}}, 10s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["done"], true);
  // The reader hands lines on in order, so the progress events are in before the answer is.
  std::vector<json::Value> progress;
  for (const json::Value& e : events_.all())
    if (e.contains("progress")) progress.push_back(e["progress"]);
  EXPECT_EQ(progress, (std::vector<json::Value>{0, 1, 2}));

  // Lines that are no objects are logged and skipped; an object with a text id is an event.
  Result<json::Value> after_junk = client.request({{"op", "junk"}}, 10s);
  ASSERT_TRUE(after_junk.ok()) << after_junk.error();
  EXPECT_TRUE(events_.wait_for("kind", "event with a text id").has_value());
  // The prefix is the spec's log_area followed by the program name.
  EXPECT_NE(log_text().find("test: python3: строка службы не в формате JSON: not json at all\n"), std::string::npos)
      << log_text();
  EXPECT_NE(log_text().find("строка службы не в формате JSON: [1, 2]\n"), std::string::npos);
}

TEST_F(JsonLines, TimeOutLeavesTheServiceUsableAndDropsTheLateAnswer) {
  JsonLinesClient client = start();
  Result<json::Value> slow = client.request({{"op", "hold"}}, 200ms);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), kServiceTimeout);
  EXPECT_TRUE(client.is_running());

  // The held request is answered after this one; by the time the echo below is answered the
  // reader has seen that late answer.
  ASSERT_TRUE(client.request({{"op", "release"}}, 10s).ok());
  Result<json::Value> echo = client.request({{"op", "echo"}, {"text", "still here"}}, 10s);
  ASSERT_TRUE(echo.ok()) << echo.error();
  EXPECT_EQ((*echo)["text"], "still here");
  // A number id that nobody waits for any more is dropped, unlike the text id in the test above,
  // which makes an event.
  for (const json::Value& e : events_.all()) EXPECT_FALSE(e.contains("late")) << e.dump();
}

// Sends 80 requests from 8 threads, delayed by 0 to 16 ms in steps of 4: thread 1, request 2 gives
// (7 + 6) % 5 * 4 = 12 ms. Each thread writes only to its own slot of wrong, so no lock is needed,
// and the slots are read after the joins.
TEST_F(JsonLines, ConcurrentRequestsEachGetTheirOwnAnswer) {
  JsonLinesClient client = start();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string token = std::to_string(t) + "/" + std::to_string(i);
        // Delays differ, so the service answers in an order of its own.
        const int delay_ms = ((t * 7 + i * 3) % 5) * 4;
        Result<json::Value> answer =
            client.request({{"op", "later"}, {"delay_ms", delay_ms}, {"token", token}}, 20s);
        if (!answer.ok()) {
          wrong[t].push_back(token + ": " + answer.error());
        } else if ((*answer)["token"] != token) {
          wrong[t].push_back(token + " got " + (*answer)["token"].dump());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(wrong[t].empty()) << wrong[t].front();
}

TEST_F(JsonLines, DeadServiceReleasesEveryWaiter) {
  JsonLinesClient client = start();
  std::optional<Result<json::Value>> waiting;
  std::thread waiter([&] { waiting.emplace(client.request({{"op", "hold"}}, 60s)); });
  // The other request kills the service while the first still waits.
  EXPECT_TRUE(events_.wait_for("count", 1));
  const auto started = std::chrono::steady_clock::now();
  // The service exits without answering, so this request can end early only if the client notices
  // the exit. Both requests allow 60 seconds, which keeps a timeout well apart from the 30-second
  // bound below.
  Result<json::Value> dying = client.request({{"op", "die"}}, 60s);
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // sanity: released, not timed out

  ASSERT_FALSE(dying.ok());
  EXPECT_EQ(dying.error(), kServiceExited);
  ASSERT_TRUE(waiting.has_value());
  ASSERT_FALSE(waiting->ok());
  EXPECT_EQ(waiting->error(), kServiceExited);
  EXPECT_FALSE(client.is_running());

  Result<json::Value> after = client.request({{"op", "echo"}}, 10s);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), kServiceExited);
  EXPECT_NE(log_text().find("test: python3: процесс службы завершился\n"), std::string::npos) << log_text();
}

// The answer comes over stdout and the warning over stderr. These are separate streams, so having
// the answer does not prove the warning was read; stopping the client first settles that.
TEST_F(JsonLines, StderrGoesToItsOwnHandler) {
  JsonLinesClient client = start();
  ASSERT_TRUE(client.request({{"op", "stderr"}, {"text", "careful"}}, 10s).ok());
  client.stop();  // the reader is done with every line once stopped
  std::lock_guard lock(stderr_mutex_);
  EXPECT_EQ(stderr_lines_, std::vector<std::string>{"warning: careful"});
}

// FAKE_WORKER makes the service start a "sleep 30" and report its pid in the "ready" event, so the
// test can follow a grandchild that the client did not start itself.
TEST_F(JsonLines, StopEndsTheServiceAndWhatItStarted) {
  ChildSpec spec = service_spec();
  spec.env["FAKE_WORKER"] = "1";
  JsonLinesClient client = start(std::move(spec));
  const std::optional<json::Value> ready = events_.wait_for("event", "ready");
  ASSERT_TRUE(ready && (*ready)["worker"].is_number_integer());
  const pid_t worker = (*ready)["worker"].get<pid_t>();
  const pid_t service = client.pid();

  client.stop();
  EXPECT_FALSE(client.is_running());
  // The worker would sleep for 30 seconds, far longer than the 5 that ends_soon waits, so it
  // cannot pass by finishing on its own.
  EXPECT_TRUE(ends_soon(worker));
  // A zombie keeps its /proc entry, so a missing entry shows that the exit status was collected as
  // well.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(service)));  // reaped
  Result<json::Value> after = client.request({{"op", "echo"}}, 10s);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), kServiceExited);
  client.stop();  // again: nothing happens
  // A requested stop is no unexpected end.
  EXPECT_EQ(log_text().find("процесс службы завершился"), std::string::npos) << log_text();
}

// The shell ignores TERM and HUP, closes its own stdin and loops for ever, so neither the end of
// input nor a polite signal ends it. The short grace time keeps the test quick.
TEST_F(JsonLines, StopKillsAServiceThatIgnoresItsInput) {
  ChildSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "trap '' TERM HUP; exec 0<&-; while :; do sleep 1; done"};
  JsonLinesOptions options;
  options.stop_grace = 200ms;
  // Goes round the fixture's start(), which would wait for a "ready" event that this shell never
  // sends.
  Result<JsonLinesClient> client = JsonLinesClient::start(spec, options);
  ASSERT_TRUE(client.ok()) << client.error();
  const pid_t service = client->pid();
  EXPECT_TRUE(client->is_running());
  const auto started = std::chrono::steady_clock::now();
  client->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // sanity
  EXPECT_FALSE(client->is_running());
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(service)));
}

TEST_F(JsonLines, ServiceThatCannotStartGivesAnError) {
  ChildSpec spec;
  spec.program = "zv-no-such-service";
  spec.log_area = "test: ";
  Result<JsonLinesClient> client = JsonLinesClient::start(spec);
  ASSERT_FALSE(client.ok());
  // A missing program is reported by start() itself, with the system's text for ENOENT, and not by
  // the first request.
  EXPECT_EQ(client.error(), "No such file or directory");
  EXPECT_NE(log_text().find("test: не удалось запустить zv-no-such-service: No such file or directory\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zv::platform
