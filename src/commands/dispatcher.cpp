#include "commands/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "core/panic.h"
#include "core/runtime.h"

namespace zv::commands {

// ---------------------------------------------------------------- answering

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    if (state_ && !state_->done.load()) send(false, json::Value("Task failed: no answer"));
    state_ = std::move(other.state_);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (std::uncaught_exceptions() > 0) return;
  if (state_ && !state_->done.load()) send(false, json::Value("Task failed: no answer"));
}

void ReplyHandle::send(bool ok, json::Value value) {
  if (!state_ || state_->done.exchange(true)) return;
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

bool ReplyHandle::answered() const { return !state_ || state_->done.load(); }

// ---------------------------------------------------------------- binding

const CommandSpec& Dispatcher::checked_spec(std::string_view name, Kind kind) const {
  const CommandSpec* spec = find_command(name);
  if (!spec) throw std::logic_error(fmt::format("binding {}: no such command", name));
  if (spec->kind != kind) throw std::logic_error(fmt::format("binding {}: wrong kind", name));
  if (is_bound(name)) throw std::logic_error(fmt::format("binding {}: bound twice", name));
  return *spec;
}

const Dispatcher::Bound* Dispatcher::bound_for(const CommandSpec* spec) const {
  if (!spec) return nullptr;
  const auto index = static_cast<std::size_t>(spec - command_table().data());
  return index < bound_.size() ? bound_[index].get() : nullptr;
}

void Dispatcher::bind(const CommandSpec& spec, Bound bound) {
  if (bound_.empty()) bound_.resize(command_table().size());
  bound_[static_cast<std::size_t>(&spec - command_table().data())] = std::make_unique<Bound>(std::move(bound));
  ++bound_count_;
}

void Dispatcher::bind_sync(std::string_view name, SyncBody body) {
  bind(checked_spec(name, Kind::sync), Bound{std::move(body), {}, {}, "Task execution failed: {}", {}});
}

void Dispatcher::bind_blocking(std::string_view name, BlockingBody body, std::string panic_text) {
  bind(checked_spec(name, Kind::async), Bound{{}, std::move(body), {}, std::move(panic_text), {}});
}

void Dispatcher::bind_blocking_text(std::string_view name, BlockingTextBody body, std::string panic_text) {
  Bound b{{}, {}, {}, std::move(panic_text), std::move(body)};
  bind(checked_spec(name, Kind::async), std::move(b));
}

void Dispatcher::bind_async(std::string_view name, AsyncBody body) {
  bind(checked_spec(name, Kind::async), Bound{{}, {}, std::move(body), "Task execution failed: {}", {}});
}

// ---------------------------------------------------------------- calls

namespace {

std::string panic_answer(std::string_view pattern, std::string_view what) {
  return fmt::format(fmt::runtime(pattern), what);
}

}  // namespace

void Dispatcher::invoke(Call call) {
  const CommandSpec* spec = find_command(call.name);
  const Bound* bound = bound_for(spec);
  if (!bound) {
    call.reply.fail(fmt::format("command {} not found", call.name));
    return;
  }
  if (spec->kind == Kind::async) {
    run_async(*spec, *bound, std::move(call));
    return;
  }
  auto args = decode_args(*spec, call.args);
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  Context ctx{app_, *spec, std::move(call.window)};
  std::optional<Result<json::Value>> outcome;
  const auto panic = run_guarded(spec->name, [&] { outcome.emplace(bound->sync(ctx, *args)); });
  if (panic) {
    call.reply.fail(panic_answer(bound->panic_text, *panic));
    return;
  }
  call.reply.answer(std::move(*outcome));
}

void Dispatcher::run_async(const CommandSpec& spec, const Bound& bound, Call call) {
  // The whole call moves into the task; nothing is decoded before the task runs.
  auto task = [this, &spec, &bound, call = std::make_shared<Call>(std::move(call))]() mutable {
    auto args = decode_args(spec, call->args);
    if (!args) {
      call->reply.fail(args.error());
      return;
    }
    auto ctx = std::make_shared<Context>(Context{app_, spec, std::move(call->window)});
    if (bound.async) {
      ReplyHandle watch;
      watch.state_ = call->reply.state_;  // answers with the panic text if the body throws first
      const auto panic = run_guarded(spec.name, [&] { bound.async(*ctx, std::move(args).value(), std::move(call->reply)); });
      if (panic) {
        watch.fail(panic_answer(bound.panic_text, *panic));
      } else {
        watch.state_.reset();
      }
      return;
    }
    auto panic = std::make_shared<std::optional<std::string>>();
    auto decoded = std::make_shared<CallArgs>(std::move(args).value());
    if (bound.blocking_text) {
      auto text = std::make_shared<std::optional<Result<std::string>>>();
      runtime_.spawn_blocking_then(
          [&bound, &spec, ctx, decoded, text, panic] {
            *panic = run_guarded(spec.name, [&] { text->emplace(bound.blocking_text(*ctx, *decoded)); });
          },
          [&bound, call, text, panic] {
            if (*panic) {
              call->reply.fail(panic_answer(bound.panic_text, **panic));
            } else {
              call->reply.answer_text(std::move(**text));
            }
          });
      return;
    }
    auto outcome = std::make_shared<std::optional<Result<json::Value>>>();
    runtime_.spawn_blocking_then(
        [&bound, &spec, ctx, decoded, outcome, panic] {
          *panic = run_guarded(spec.name, [&] { outcome->emplace(bound.blocking(*ctx, *decoded)); });
        },
        [&bound, call, outcome, panic] {
          if (*panic) {
            call->reply.fail(panic_answer(bound.panic_text, **panic));
          } else {
            call->reply.answer(std::move(**outcome));
          }
        });
  };
  runtime_.spawn(std::move(task));
}

}  // namespace zv::commands
