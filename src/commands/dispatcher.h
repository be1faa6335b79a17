#pragma once
// The one entry of every page call: find the command by name, decode its arguments by the table,
// run its body as its row says (on the calling thread, or as a task on the run time that uses
// the blocking pool or lets the body answer later) and answer exactly once. A name without a
// bound body answers like an unknown name.

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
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

// What a body gets besides its arguments, as its row's `inject` says: the application handle and
// the calling window, each null unless the row names it. Valid for the body's own call only.
struct Context {
  App* app;
  const CommandSpec& spec;
  std::shared_ptr<platform::Window> window;
};

// The forms of body; a row's `run` names the one its command takes.
// calling_thread and blocking_pool: the value answered.
using ValueBody = std::function<Result<json::Value>(Context&, const CallArgs&)>;
// blocking_text: the answer as JSON text already written (large replies: no value tree).
using TextBody = std::function<Result<std::string>(Context&, const CallArgs&)>;
// answers_later: the body answers through the handle, later, from any thread.
using LaterBody = std::function<void(Context&, CallArgs, ReplyHandle)>;
using Body = std::variant<ValueBody, TextBody, LaterBody>;

class Dispatcher {
 public:
  struct Options {
    // Every answer is checked against its row: a success must have the row's reply form and a
    // row that never fails must not answer an error. A breach answers an error naming the
    // command and is logged. Tests and ZV_CHECK_REPLIES=1 runs turn it on.
    bool check_replies = false;
  };

  Dispatcher(App& app, Runtime& runtime) : Dispatcher(app, runtime, Options{}) {}
  Dispatcher(App& app, Runtime& runtime, Options options, std::span<const CommandSpec> table = command_table());

  // Binds `body` to a command. A name that is not in the table, one bound twice, or a body whose
  // form is not the one the row's `run` names is a programming error: std::logic_error, with a
  // message naming the command, which stops start-up.
  template <class F>
  void bind(std::string_view name, F&& body) {
    bind_body(name, make_body(std::forward<F>(body)));
  }
  // A body that takes its subsystem's state first: body(state, ctx, args) or
  // body(state, ctx, args, reply). The state must outlive the dispatcher's calls.
  template <class State, class F>
  void bind(std::string_view name, State& state, F body) {
    if constexpr (std::is_invocable_v<F&, State&, Context&, CallArgs, ReplyHandle>) {
      bind(name, [&state, body](Context& c, CallArgs a, ReplyHandle r) { body(state, c, std::move(a), std::move(r)); });
    } else {
      bind(name, [&state, body](Context& c, const CallArgs& a) { return body(state, c, a); });
    }
  }

  bool is_bound(std::string_view name) const { return bound_for(find_command(table_, name)) != nullptr; }
  std::size_t bound_count() const { return bound_count_; }
  std::span<const CommandSpec> table() const { return table_; }

  void invoke(Call call);

 private:
  template <class F>
  static Body make_body(F&& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_invocable_v<D&, Context&, CallArgs, ReplyHandle>) {
      return LaterBody(std::forward<F>(f));
    } else {
      static_assert(std::is_invocable_v<D&, Context&, const CallArgs&>,
                    "a command body takes (Context&, const CallArgs&) or (Context&, CallArgs, ReplyHandle)");
      using R = std::invoke_result_t<D&, Context&, const CallArgs&>;
      if constexpr (std::is_same_v<R, Result<std::string>>) {
        return TextBody(std::forward<F>(f));
      } else {
        static_assert(std::is_convertible_v<R, Result<json::Value>>, "a value body returns Result<json::Value>");
        return ValueBody(std::forward<F>(f));
      }
    }
  }

  struct Outcome;
  Context context_for(const CommandSpec& spec, std::shared_ptr<platform::Window> window);
  void bind_body(std::string_view name, Body body);
  const Body* bound_for(const CommandSpec* spec) const;
  Outcome run_body(const CommandSpec& spec, const Body& body, Context& ctx, const CallArgs& args) const;
  void answer(const CommandSpec& spec, ReplyHandle& reply, Outcome outcome) const;
  void run_later(const CommandSpec& spec, const LaterBody& body, Call& call, CallArgs args);

  App& app_;
  Runtime& runtime_;
  Options options_;
  std::span<const CommandSpec> table_;
  // One slot per table row, filled at start-up and read-only afterwards, so a call finds its
  // body without allocating.
  std::vector<std::unique_ptr<Body>> bound_;
  std::size_t bound_count_ = 0;
};

}  // namespace zv::commands
