#pragma once
// The one entry of every page call: find the command by name, decode its arguments by the table,
// run its body (here for synchronous commands, as a task on the run time for asynchronous ones)
// and answer exactly once. A name without a bound body answers like an unknown name.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.h"
#include "commands/command_table.h"
#include "platform/window.h"
#include "records/json.h"
#include "records/result.h"

namespace zv {
class Runtime;
}

namespace zv::commands {

// What bodies reach through the application handle.
struct App {
  platform::WindowShell* windows = nullptr;  // null until the window shell exists
};

// Answers one call. Move-only; the first answer wins and later ones are ignored, and a handle
// dropped without an answer answers "Task failed: no answer", so a page is never left waiting
// (one dropped while an exception unwinds leaves the answer to the boundary that catches it).
// May answer from any thread.
class ReplyHandle {
 public:
  using Respond = std::function<void(bool ok, json::Value value)>;
  // A success given as JSON text already written; where there is none, the text is read back
  // into a value for `Respond`.
  using RespondText = std::function<void(std::string json_text)>;

  ReplyHandle() = default;
  explicit ReplyHandle(Respond respond, RespondText respond_text = {})
      : state_(std::make_shared<State>(std::move(respond), std::move(respond_text))) {}
  ReplyHandle(ReplyHandle&&) noexcept = default;
  ReplyHandle& operator=(ReplyHandle&&) noexcept;
  ~ReplyHandle();

  void succeed(json::Value value);
  // Success with the JSON text of the value (compact, as json::to_json_text writes it).
  void succeed_json_text(std::string json_text);
  void fail(json::Value error);
  void fail(const std::string& text) { fail(json::Value(text)); }
  void fail(const char* text) { fail(json::Value(text)); }
  // Success with the value, or failure with the error text.
  void answer(Result<json::Value> outcome);
  void answer_text(Result<std::string> outcome);  // success as JSON text
  bool answered() const;

 private:
  struct State {
    State(Respond r, RespondText t) : respond(std::move(r)), respond_text(std::move(t)) {}
    Respond respond;
    RespondText respond_text;
    std::atomic<bool> done{false};
  };
  void send(bool ok, json::Value value);
  std::shared_ptr<State> state_;
  friend class Dispatcher;
};

struct Call {
  std::string name;
  json::Value args;                          // normally an object, one key per argument
  std::shared_ptr<platform::Window> window;  // the calling window
  ReplyHandle reply;
};

struct Context {
  App& app;
  const CommandSpec& spec;
  std::shared_ptr<platform::Window> window;
};

using SyncBody = std::function<Result<json::Value>(Context&, const CallArgs&)>;
// Work of an asynchronous command, run on the blocking pool.
using BlockingBody = std::function<Result<json::Value>(Context&, const CallArgs&)>;
// The same, answering with the JSON text it wrote itself (for large replies: no value tree).
using BlockingTextBody = std::function<Result<std::string>(Context&, const CallArgs&)>;
// An asynchronous command that answers by itself, later, from any thread.
using AsyncBody = std::function<void(Context&, CallArgs, ReplyHandle)>;

class Dispatcher {
 public:
  Dispatcher(App& app, Runtime& runtime) : app_(app), runtime_(runtime) {}

  // Binding; a name that is not in the table, of the other kind, or bound twice is a
  // programming error (std::logic_error).
  void bind_sync(std::string_view name, SyncBody body);
  void bind_blocking(std::string_view name, BlockingBody body, std::string panic_text = "Task execution failed: {}");
  void bind_blocking_text(std::string_view name, BlockingTextBody body,
                          std::string panic_text = "Task execution failed: {}");
  void bind_async(std::string_view name, AsyncBody body);

  bool is_bound(std::string_view name) const { return bound_for(find_command(name)) != nullptr; }
  std::size_t bound_count() const { return bound_count_; }

  void invoke(Call call);

 private:
  struct Bound {
    SyncBody sync;
    BlockingBody blocking;
    AsyncBody async;
    std::string panic_text;
    BlockingTextBody blocking_text;
  };
  const CommandSpec& checked_spec(std::string_view name, Kind kind) const;
  void bind(const CommandSpec& spec, Bound bound);
  const Bound* bound_for(const CommandSpec* spec) const;
  void run_async(const CommandSpec& spec, const Bound& bound, Call call);

  App& app_;
  Runtime& runtime_;
  // One slot per table row, filled at start-up and read-only afterwards, so a call finds its
  // body without allocating.
  std::vector<std::unique_ptr<Bound>> bound_;
  std::size_t bound_count_ = 0;
};

}  // namespace zv::commands
