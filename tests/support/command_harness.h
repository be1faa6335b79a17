#pragma once
// Calls commands through a dispatcher of its own (two workers, four blocking threads) and waits for
// each single answer, as a page would get it. Every answer is checked against its command's row
// (reply form, never-failing rows), so each test of a command also tests its reply's form.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/runtime.h"
#include "records/json.h"

namespace zv::testing {

using namespace std::chrono_literals;
using commands::App;
using commands::Call;
using commands::Dispatcher;
using commands::ReplyHandle;

struct Answer {
  bool ok = false;
  json::Value value;
  std::thread::id thread;
};

// Invokes and waits for the single answer (sync ones are answered before invoke returns).
class CommandHarness {
 public:
  explicit CommandHarness(std::span<const commands::CommandSpec> table = commands::command_table(),
                          Dispatcher::Options options = {.check_replies = true})
      : dispatcher_(app_, runtime_, options, table) {}
  Dispatcher& d() { return dispatcher_; }
  App& app() { return app_; }

  std::future<Answer> send(std::string name, json::Value args, std::shared_ptr<platform::Window> window = nullptr) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answers = std::make_shared<std::atomic<int>>(0);
    answers_.push_back(answers);
    auto fut = promise->get_future();
    ReplyHandle reply([promise, answers](bool ok, json::Value v) {
      if (answers->fetch_add(1) == 0) promise->set_value(Answer{ok, std::move(v), std::this_thread::get_id()});
    });
    dispatcher_.invoke(Call{std::move(name), std::move(args), std::move(window), std::move(reply)});
    return fut;
  }
  Answer call(std::string name, json::Value args = json::Value::object(), std::shared_ptr<platform::Window> window = nullptr,
              std::chrono::seconds limit = 30s) {
    auto fut = send(std::move(name), std::move(args), std::move(window));
    if (fut.wait_for(limit) != std::future_status::ready) return Answer{false, "<no answer>", {}};
    return fut.get();
  }
  // Every call so far was answered exactly once.
  bool each_answered_once() const {
    for (auto& a : answers_) {
      if (a->load() != 1) return false;
    }
    return true;
  }

 private:
  App app_;
  Runtime runtime_{2, 4};
  Dispatcher dispatcher_;
  std::vector<std::shared_ptr<std::atomic<int>>> answers_;
};

inline json::Value args(std::string_view text) { return json::parse_json(text).value(); }

}  // namespace zv::testing
