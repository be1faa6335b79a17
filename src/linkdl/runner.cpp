/*
 * Starts a child process, feeds its output to a handler line by line and sees it through to the
 * reap. One loop serves reading, ticks, stopping and the final drain, each wait being cut to the
 * nearest deadline. A stop does not leave the loop: reading goes on until the pipes end or the
 * drain runs out, and then the exit status is collected. The slot lets other threads see which
 * keyed tool is running meanwhile.
 */
#include "linkdl/runner.h"

#include <algorithm>
#include <deque>

#include "records/text.h"

namespace zv::linkdl {

using Clock = std::chrono::steady_clock;

std::optional<RunningTool> RunningToolSlot::get() const {
  std::lock_guard lock(lock_);
  return tool_;
}

void RunningToolSlot::fill(RunningTool tool) {
  std::lock_guard lock(lock_);
  tool_ = std::move(tool);
}

// Both parts are compared because a later run may have filled the slot, even under the same key
// with another pid.
void RunningToolSlot::clear_if(const std::string& key, pid_t pid) {
  std::lock_guard lock(lock_);
  if (tool_ && tool_->key == key && tool_->pid == pid) tool_.reset();
}

std::string tool_line_text(std::string_view raw) {
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
  return utf8_lossy(raw);
}

namespace {

constexpr std::size_t kTailLines = 80;

// Rounds up, since a remainder of 0.4 ms cut to 0 would make the loop spin until the deadline.
std::chrono::milliseconds until(Clock::time_point now, Clock::time_point then) {
  if (then <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(then - now);
}

}  // namespace

Result<RunOutcome> run_tool_process(const ToolRunEnv& env, const std::optional<std::string>& key, bool engine,
                                    platform::ChildSpec command, const ToolLineHandler& handler,
                                    ToolRunTimings timings) {
  // Declared first so that it is released last, after the reap.
  std::optional<PoisonSharedGuard> in_use;
  if (!engine) in_use.emplace(env.locks.in_use);

  command.stdin_mode = platform::StdinMode::null_device;
  command.stderr_mode = platform::StderrMode::pipe;
  auto started = platform::spawn_child(command);
  if (!started) return std::move(started).take_error();
  platform::ChildProcess child = std::move(started).value();
  const pid_t pid = child.pid();
  if (key) env.slot.fill(RunningTool{*key, pid, engine});

  RunOutcome outcome;
  std::deque<std::string> tail;
  bool killed = false;
  std::optional<Clock::time_point> kill_time;
  std::optional<Clock::time_point> drain_deadline;
  Clock::time_point last_event = Clock::now();

  for (;;) {
    auto now = Clock::now();
    // With the default timings, a stop at 10 s leads here just after 13 s, and the drain ends
    // about 1.5 s later. Resetting kill_time makes this happen once.
    if (kill_time && now - *kill_time > timings.escalate) {
      platform::kill_with_children(pid);
      child.kill_group();  // descendants deeper down that still hold the pipes
      kill_time.reset();
      if (!drain_deadline) drain_deadline = now + timings.drain;
    }
    if (drain_deadline && now >= *drain_deadline) {
      // Whatever still holds the pipes is no longer the tool's output.
      child.kill_group();
      child.close_output();
      break;
    }

    auto wait = until(now, last_event + timings.tick);
    // The extra millisecond matches the strict ">" above; waking exactly on the limit would
    // otherwise repeat with a wait of 0.
    if (kill_time) wait = std::min(wait, until(now, *kill_time + timings.escalate) + std::chrono::milliseconds(1));
    if (drain_deadline) wait = std::min(wait, until(now, *drain_deadline));
    const platform::ChildRead read = child.read_line(wait);
    if (read.kind == platform::ChildRead::Kind::ended) break;

    // This outlives the line's text, so a handler must return static text and not a piece of the
    // line.
    std::optional<std::string_view> answer;
    now = Clock::now();
    if (read.kind == platform::ChildRead::Kind::line) {
      last_event = now;
      const std::string text = tool_line_text(read.text);
      const bool is_stderr = read.stream == platform::ChildStream::stderr_stream;
      // Blank error lines stay out of the tail but still reach the handler.
      if (is_stderr && !trim_unicode_space(text).empty()) {
        tail.push_back(text);
        if (tail.size() > kTailLines) tail.pop_front();
      }
      if (handler) answer = handler(ToolLine{is_stderr ? ToolLineKind::stderr_line : ToolLineKind::stdout_line, text});
    } else {
      if (!killed && !drain_deadline && child.has_exited()) {
        // The tool has ended but something it left behind keeps the pipes open.
        drain_deadline = now + timings.drain;
      }
      // A read can also time out early for the kill or drain deadline; that is no tick yet.
      if (now - last_event < timings.tick) continue;
      last_event = now;
      if (handler) answer = handler(ToolLine{ToolLineKind::tick, {}});
    }

    // After a stop the handler still receives what the tool prints, but its answers no longer
    // count, so the first code word stands.
    if (killed) continue;
    // The cancel mark is looked at after each line or tick, and a handler's answer in the same
    // pass goes first.
    if (answer) {
      outcome.stop = std::string(*answer);
    } else if (key && env.is_cancel_marked && env.is_cancel_marked(*key)) {
      outcome.canceled = true;
    } else {
      continue;
    }
    platform::kill_process_tree(pid);
    kill_time = Clock::now();
    killed = true;
  }

  if (key) {
    env.slot.clear_if(*key, pid);
    // Catches a mark set after the loop's last look, for instance just as the tool ended. stop and
    // canceled can therefore both be set.
    if (env.is_cancel_marked && env.is_cancel_marked(*key)) outcome.canceled = true;
  }
  const platform::ChildExit exit = child.wait();
  outcome.exited = exit.exit_code.has_value();
  // A tool ended by a signal also gets 0 here, so exited has to be read before code.
  outcome.code = exit.exit_code.value_or(0);
  outcome.stderr_tail.assign(std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  return outcome;
}

}  // namespace zv::linkdl
