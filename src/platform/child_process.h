#pragma once
// Child processes: started without a shell, in a process group of their own, with piped output
// read line by line. A line is the bytes before a "\n", exactly as written ("\r" is kept); a last
// line without a final "\n" is still a line. Values that come from outside belong after a "--"
// in `args` where the tool understands one; nothing here adds it.
//
// Start failures are logged as "<log_area>не удалось запустить <program>: <os error>" and returned
// with the operating system's message as the error text.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace zv::platform {

enum class StdinMode { null_device, pipe };
// append_to_file: appended to `stderr_file`, made owner-only when it is created; when it cannot
// be opened, standard error goes to the null device.
enum class StderrMode { pipe, merge_into_stdout, discard, append_to_file };
enum class BaseEnvironment { inherit, empty };
enum class FailureLogging { log, quiet };

struct ChildSpec {
  // A name without '/' is looked up in the child's PATH (the parent's PATH when the child gets
  // none, then "/usr/local/bin:/usr/bin:/bin"; empty entries never mean the current folder). A
  // relative path with '/' is taken from our working folder, not from `cwd`. The program as
  // given is the child's argv[0].
  std::filesystem::path program{};
  std::vector<std::string> args{};  // passed as they are, one argv entry each
  std::optional<std::filesystem::path> cwd{};
  BaseEnvironment base_environment = BaseEnvironment::inherit;
  // Applied on top of the base: a value sets the variable, none removes it.
  std::map<std::string, std::optional<std::string>> env{};
  StdinMode stdin_mode = StdinMode::null_device;
  StderrMode stderr_mode = StderrMode::pipe;
  std::filesystem::path stderr_file{};  // for StderrMode::append_to_file
  // From the start: when it passes, the whole process group gets SIGKILL and the exit says
  // timed_out.
  std::optional<std::chrono::milliseconds> deadline{};
  std::string log_area{};  // prefix of our log lines, e.g. "linkdl: "
  FailureLogging failure_logging = FailureLogging::log;
};

struct ChildExit {
  std::optional<int> exit_code{};      // the process exited normally with this code
  std::optional<int> signal_number{};  // a signal ended it
  bool timed_out = false;              // the deadline passed and the group was killed

  // Exited with code 0 before the deadline.
  bool success() const { return !timed_out && exit_code == 0; }
  bool operator==(const ChildExit&) const = default;
};

enum class ChildStream { stdout_stream, stderr_stream };

struct ChildRead {
  enum class Kind {
    line,       // `text` is one line of `stream`
    timed_out,  // nothing complete arrived within the read's timeout; the child may still write
    ended,      // every piped output stream is closed; later reads say the same
  };
  Kind kind = Kind::ended;
  ChildStream stream = ChildStream::stdout_stream;
  std::string text{};
};

// A started child. Move-only; a moved-from handle may only be destroyed or assigned to. Destroying a handle whose child was not reaped kills the child's
// process group with SIGKILL and reaps the child, so no handle ever leaves a zombie or a runaway
// process behind.
//
// Threads: read_line from one thread at a time; write_stdin, write_stdin_some and close_stdin are
// serialised among themselves and may run while another thread reads; pid, has_exited,
// kill_group, await_exit, wait and kill_tree may be called from any thread. Moving or destroying
// the handle must not overlap any other call.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const;  // also the id of its process group

  // Writes all of `data` to the child's standard input, waiting while the pipe is full. Fails
  // when stdin is not piped, was closed, or the child no longer reads it ("Broken pipe").
  Status write_stdin(std::string_view data);
  // Writes as much of `data` as fits within `timeout`; the number of bytes written (0 when the
  // pipe stayed full).
  Result<std::size_t> write_stdin_some(std::string_view data, std::chrono::milliseconds timeout);
  void close_stdin();
  // Closes our read ends of the piped output streams: what was not read yet is dropped, later
  // reads say ended, and the child's next write there fails as on a closed pipe. Reader side.
  void close_output();

  // The next line of either output stream (in the order the bytes were read), waiting at most
  // `timeout` (none: as long as it takes). Read errors end a stream like its end. Enforces the
  // deadline: once it passes the group is killed, what is left in the pipes is still delivered,
  // and then the read says ended.
  ChildRead read_line(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Whether the child has ended (it is not reaped by this).
  bool has_exited() const;
  // SIGKILL to the whole process group. Does nothing once the child is reaped, because the id
  // may then belong to someone else.
  void kill_group();
  // Waits until the child has ended, at most `timeout`, without reaping it (so kill_group still
  // reaches what it left running in its group). True when it has ended.
  bool await_exit(std::chrono::milliseconds timeout);
  // Waits for the end, enforcing the deadline, and reaps. Later calls return the same exit.
  ChildExit wait();
  // kill_group, then reap.
  ChildExit kill_tree();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  friend Result<ChildProcess> spawn_child(const ChildSpec& spec);

  std::unique_ptr<State> state_;
};

// Starts the child described by `spec`.
Result<ChildProcess> spawn_child(const ChildSpec& spec);

using LineHandler = std::function<void(std::string_view line)>;

// Starts the child, closes its stdin at once, hands every line of each piped stream to its
// handler (either may be empty) on the calling thread, and returns after the child is reaped.
// A passed deadline is not an error: the exit has timed_out set. Logs start failures and
// time-outs.
Result<ChildExit> run_child(const ChildSpec& spec, const LineHandler& on_stdout_line,
                            const LineHandler& on_stderr_line);

// SIGKILL to the process group `pgid` (a child started here is its group's leader, so its pid
// serves). Ignores ids below 2 and groups that are gone.
void kill_process_group(pid_t pgid);

// SIGKILL to each direct child of `pid`, then to `pid` itself. Ignores ids below 2 and
// processes that are gone.
void kill_with_children(pid_t pid);

// Stops a tool by its children: when `pid` has child processes, each of them is killed with its
// own children (kill_with_children) and `pid` itself is left for its caller to reap or escalate;
// when it has none, it is killed itself (kill_with_children(pid)). Ignores ids below 2.
void kill_process_tree(pid_t pid);

// The direct children of `pid` in ascending order, from /proc.
std::vector<pid_t> child_pids(pid_t pid);

}  // namespace zv::platform
