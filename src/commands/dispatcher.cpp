/*
 * Runs a command call from name to single answer. Start-up binds bodies into slots that run
 * parallel to the table rows, and invoke then finds the row and its slot, decodes the arguments
 * and picks the thread by the row's run mode. Value and text bodies end in an Outcome that answer
 * turns into a reply, while later bodies receive the reply handle itself. Handles for one call
 * share a state whose done flag decides which answer counts, so competing threads cannot both
 * reach the callbacks. Binding has to be finished before calls start, as the slots are read
 * without a lock.
 */
#include "commands/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "core/log.h"
#include "core/panic.h"
#include "core/runtime.h"

namespace zv::commands {

// ---------------------------------------------------------------- answering

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  // Overwriting a handle that still owes an answer fails its old call first; otherwise that page
  // would wait forever. The self-assignment test keeps a handle from failing its own call.
  if (this != &other) {
    if (state_ && !state_->done.load()) send(false, json::Value("Task failed: no answer"));
    state_ = std::move(other.state_);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  // During unwinding the handle stays silent, so that run_later can still answer with the
  // exception's text; answering here would set done first and hide it.
  if (std::uncaught_exceptions() > 0) return;
  if (state_ && !state_->done.load()) send(false, json::Value("Task failed: no answer"));
}

void ReplyHandle::send(bool ok, json::Value value) {
  // The exchange claims the answer in one atomic step: of two threads arriving together, one sees
  // false and goes on, the other sees true and returns.
  if (!state_ || state_->done.exchange(true)) return;
  // Moving the callback out and clearing the other one releases what they captured once the call
  // is answered, even if handles to the state live on.
  auto respond = std::move(state_->respond);
  state_->respond_text = nullptr;
  if (respond) respond(ok, std::move(value));
}

void ReplyHandle::succeed(json::Value value) { send(true, std::move(value)); }

void ReplyHandle::succeed_json_text(std::string json_text) {
  if (!state_ || state_->done.exchange(true)) return;
  auto respond_text = std::move(state_->respond_text);
  auto respond = std::move(state_->respond);
  if (respond_text) {
    respond_text(std::move(json_text));
    return;
  }
  if (!respond) return;
  // Without a text callback the text is parsed back into a value; text that does not parse becomes
  // a failure, since done is already set and nobody else could answer.
  auto value = json::parse_json(json_text);
  if (value) respond(true, std::move(value).value());
  else respond(false, json::Value("Task failed: the answer could not be read: " + value.error()));
}

void ReplyHandle::fail(json::Value error) { send(false, std::move(error)); }

void ReplyHandle::answer(Result<json::Value> outcome) {
  if (outcome) succeed(std::move(outcome).value());
  else fail(outcome.error());
}

void ReplyHandle::answer_text(Result<std::string> outcome) {
  if (outcome) succeed_json_text(std::move(outcome).value());
  else fail(outcome.error());
}

// An empty or moved-from handle counts as answered, because nothing can be sent through it.
bool ReplyHandle::answered() const { return !state_ || state_->done.load(); }

// ---------------------------------------------------------------- binding

namespace {

std::string_view run_name(Run run) {
  switch (run) {
    case Run::calling_thread: return "on the calling thread";
    case Run::blocking_pool: return "on the blocking pool";
    case Run::blocking_text: return "on the blocking pool with a JSON text answer";
    case Run::answers_later: return "answering later by itself";
  }
  return "?";
}

// The body form each way of running takes (the index in Body).
std::size_t form_for(Run run) {
  // The numbers are positions in the Body variant, so reordering its alternatives means changing
  // these and kFormNames too.
  switch (run) {
    case Run::calling_thread:
    case Run::blocking_pool: return 0;
    case Run::blocking_text: return 1;
    case Run::answers_later: return 2;
  }
  return 0;
}

constexpr std::string_view kFormNames[] = {"value", "text", "later"};

}  // namespace

Dispatcher::Dispatcher(App& app, Runtime& runtime, Options options, std::span<const CommandSpec> table)
    : app_(app), runtime_(runtime), options_(options), table_(table), bound_(table.size()) {}

const Body* Dispatcher::bound_for(const CommandSpec* spec) const {
  if (!spec) return nullptr;
  // The row's offset in the table is its slot number, so spec must point into table_ and not into
  // a copy of the row.
  const auto index = static_cast<std::size_t>(spec - table_.data());
  return index < bound_.size() ? bound_[index].get() : nullptr;
}

void Dispatcher::bind_body(std::string_view name, Body body) {
  const CommandSpec* spec = find_command(table_, name);
  if (!spec) throw std::logic_error(fmt::format("binding {}: no such command", name));
  if (bound_for(spec)) throw std::logic_error(fmt::format("binding {}: bound twice", name));
  const std::size_t wanted = form_for(spec->run);
  // Checked at start-up because invoke and run_body pick the body by its variant type and rely on
  // it matching the row's run mode.
  if (body.index() != wanted) {
    throw std::logic_error(fmt::format("binding {}: its row runs it {}, which takes a {} body, not a {} body", name,
                                       run_name(spec->run), kFormNames[wanted], kFormNames[body.index()]));
  }
  bound_[static_cast<std::size_t>(spec - table_.data())] = std::make_unique<Body>(std::move(body));
  ++bound_count_;
}

// ---------------------------------------------------------------- calls

// What a value or text body ended with: its result, or the text of the exception that escaped it.
struct Dispatcher::Outcome {
  // When this is set, result is still monostate, so panic has to be looked at before result is
  // read.
  std::optional<std::string> panic;
  std::variant<std::monostate, Result<json::Value>, Result<std::string>> result;
};

Dispatcher::Outcome Dispatcher::run_body(const CommandSpec& spec, const Body& body, Context& ctx,
                                         const CallArgs& args) const {
  Outcome out;
  out.panic = run_guarded(spec.name, [&] {
    if (const auto* value = std::get_if<ValueBody>(&body)) out.result = (*value)(ctx, args);
    else out.result = std::get<TextBody>(body)(ctx, args);
  });
  return out;
}

namespace {

// Logs the breach and returns the same text as the error to answer. A boolean row that may not
// fail and answers 3 reads "answered 3, its row says boolean and never fails".
std::string reply_breach(const CommandSpec& spec, std::string_view what) {
  std::string text = fmt::format("reply check: command {} answered {}, its row says {}{}", spec.name, what,
                                 reply_form_name(spec.reply), spec.may_fail ? " or an error" : " and never fails");
  log_line(text);
  return text;
}

}  // namespace

void Dispatcher::answer(const CommandSpec& spec, ReplyHandle& reply, Outcome outcome) const {
  if (outcome.panic) {
    // The row's own text is the format string, hence fmt::runtime; with the default and an
    // exception saying "disk full" the page gets "Task execution failed: disk full".
    reply.fail(fmt::format(fmt::runtime(spec.panic_answer), *outcome.panic));
    return;
  }
  const bool check = options_.check_replies;
  if (auto* value = std::get_if<Result<json::Value>>(&outcome.result)) {
    if (check && value->ok() && !has_reply_form(spec.reply, **value)) {
      reply.fail(reply_breach(spec, json::to_json_text(**value)));
    } else if (check && !value->ok() && !spec.may_fail) {
      reply.fail(reply_breach(spec, "the error " + value->error()));
    } else {
      reply.answer(std::move(*value));
    }
    return;
  }
  auto& text = std::get<Result<std::string>>(outcome.result);
  if (check && text.ok()) {
    // The parsed value serves the check alone; the reply still carries the text as the body wrote
    // it.
    const auto parsed = json::parse_json(*text);
    if (!parsed || !has_reply_form(spec.reply, *parsed)) {
      reply.fail(reply_breach(spec, parsed ? "a text of another form" : "a text that is not JSON"));
      return;
    }
  }
  if (check && !text.ok() && !spec.may_fail) {
    reply.fail(reply_breach(spec, "the error " + text.error()));
    return;
  }
  reply.answer_text(std::move(text));
}

Context Dispatcher::context_for(const CommandSpec& spec, std::shared_ptr<platform::Window> window) {
  return Context{injects_app(spec.inject) ? &app_ : nullptr, spec,
                 injects_window(spec.inject) ? std::move(window) : nullptr};
}

void Dispatcher::invoke(Call call) {
  const CommandSpec* spec = find_command(table_, call.name);
  const Body* body = bound_for(spec);
  // An unknown name gives a null spec, which bound_for passes on as null, so this one test covers
  // unknown and unbound names.
  if (!body) {
    call.reply.fail(fmt::format("command {} not found", call.name));
    return;
  }
  if (spec->run == Run::calling_thread) {
    auto args = decode_args(*spec, call.args);
    if (!args) {
      call.reply.fail(args.error());
      return;
    }
    Context ctx = context_for(*spec, std::move(call.window));
    answer(*spec, call.reply, run_body(*spec, *body, ctx, *args));
    return;
  }
  // The whole call moves into the task; nothing is decoded before the task runs.
  runtime_.spawn([this, spec, body, call = std::make_shared<Call>(std::move(call))]() mutable {
    auto args = decode_args(*spec, call->args);
    if (!args) {
      call->reply.fail(args.error());
      return;
    }
    if (const auto* later = std::get_if<LaterBody>(body)) {
      run_later(*spec, *later, *call, std::move(args).value());
      return;
    }
    auto ctx = std::make_shared<Context>(context_for(*spec, std::move(call->window)));
    auto decoded = std::make_shared<CallArgs>(std::move(args).value());
    auto outcome = std::make_shared<Outcome>();
    // The first closure fills outcome on the blocking pool and the second reads it to answer;
    // context, arguments and outcome are shared so they survive the end of this task.
    runtime_.spawn_blocking_then([this, spec, body, ctx, decoded, outcome] { *outcome = run_body(*spec, *body, *ctx, *decoded); },
                                 [this, spec, call, outcome] { answer(*spec, call->reply, std::move(*outcome)); });
  });
}

void Dispatcher::run_later(const CommandSpec& spec, const LaterBody& body, Call& call, CallArgs args) {
  Context ctx = context_for(spec, std::move(call.window));
  ReplyHandle watch;
  // The watch shares the state because the body takes call.reply away by move. If the body
  // answered before throwing, done is set and the panic text is dropped.
  watch.state_ = call.reply.state_;  // answers with the panic text if the body throws first
  const auto panic = run_guarded(spec.name, [&] { body(ctx, std::move(args), std::move(call.reply)); });
  if (panic) {
    watch.fail(fmt::format(fmt::runtime(spec.panic_answer), *panic));
  } else {
    // Letting go of the state keeps the watch's destructor from answering "no answer" while the
    // body is still working.
    watch.state_.reset();
  }
}

}  // namespace zv::commands
