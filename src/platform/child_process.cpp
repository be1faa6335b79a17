/*
 * Starts a program in a process group of its own, feeds its stdin, gathers its output as lines and
 * ends it by exit, deadline or SIGKILL. spawn_child checks the spec, builds the pipes and spawn
 * actions and hands over a ChildProcess whose State owns the descriptors and the pid. Callers then
 * read lines until the pipes close and call wait, which reaps the child; run_child does this in
 * one go. Stdin and reaping each have a mutex, while reading has none and needs a single reader at
 * a time. The functions at the end work on bare pids and find children through /proc.
 */
#include "platform/child_process.h"

#include "records/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include "core/log.h"
#include "records/files.h"

extern char** environ;

namespace zv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a read keeps collecting what a killed group left in its pipes before it gives up on
// them (a process outside the group may still hold a pipe open).
constexpr std::chrono::milliseconds kDrainAfterKill{500};
// Only when pidfd_open is refused: how often a timed wait looks at the child again.
constexpr std::chrono::milliseconds kExitPollStep{5};
constexpr std::size_t kReadChunkBytes = 64 * 1024;

std::string os_error_text(int error_number) { return std::strerror(error_number); }

// Milliseconds for poll(2) until `until`, rounded up so a wait never ends just short of it.
int poll_timeout_ms(std::optional<Clock::time_point> until) {
  // poll(2) takes a negative timeout as "wait without limit".
  if (!until) return -1;
  const auto left = *until - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // With 1.2 ms left this gives 2. Truncating to 1 would wake the caller early, and in the last
  // millisecond a timeout of 0 would make its loop spin.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // The cap keeps the narrowing to int from overflowing on very distant deadlines.
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// Resets the variable to -1, so a second call does nothing and cannot close an unrelated
// descriptor that has since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Blocks SIGPIPE on this thread while it writes to a pipe whose reader may be gone, and swallows
// the SIGPIPE such a write raises, so the write fails with EPIPE instead of killing the program.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending before our writes is not ours, so the destructor must
    // leave it for whoever blocked it.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &old_mask_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{0, 0};
        // The zero timeout takes the pending signal without waiting for one. This has to come
        // before the old mask returns, or the signal would be delivered the moment it is
        // unblocked.
        while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t sigpipe_{};
  sigset_t old_mask_{};
  bool was_pending_ = false;
};

// The operating system takes C strings, so text with an inner NUL would be silently cut short
// there; spawn_child refuses it instead.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Gives the first matching entry's value. "PATH=" yields an empty string, which differs from
// nullopt for a variable that is absent; the size test also keeps the index of '=' inside the
// entry.
std::optional<std::string> env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

// The child's environment as NAME=VALUE entries.
std::vector<std::string> child_environment(const ChildSpec& spec) {
  std::vector<std::string> env;
  if (spec.base_environment == BaseEnvironment::inherit) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : spec.env) {
    // Old entries go first, whether the variable is being set or removed, so a name never appears
    // twice. A name without a value therefore just unsets the variable.
    std::erase_if(env, [&name = name](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// Folders usually carry the execute bit too, so the regular-file test is what keeps a folder of
// the same name from being chosen.
bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file to execute, or an errno value. A name with a slash is taken relative to our own
// working folder (not the child's); a bare name is searched in `search_path`, skipping empty
// entries so that a stray ':' never runs programs from the current folder.
std::variant<std::string, int> resolve_program(const std::string& program, const std::string& search_path) {
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    return ec ? program : absolute.string();
  }
  // Becomes EACCES when some candidate exists but cannot be run, so the caller hears "permission
  // denied" rather than "not found". The search still goes on through later folders.
  int failure = ENOENT;
  std::size_t begin = 0;
  // For "/usr/bin:/bin" (13 characters) the first turn takes 0 to 8 and sets begin to 9; the
  // second takes 9 to 13 and sets begin to 14, which ends the loop. An empty search path makes one
  // turn, skips it and returns ENOENT.
  while (begin <= search_path.size()) {
    std::size_t end = search_path.find(':', begin);
    if (end == std::string::npos) end = search_path.size();
    const std::string dir = search_path.substr(begin, end - begin);
    begin = end + 1;
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) failure = EACCES;
  }
  return failure;
}

// Frees the spawn structures on every way out of spawn_child. The flags matter because destroying
// a structure whose init failed is undefined.
struct SpawnPlan {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool actions_ready = false;
  bool attributes_ready = false;
  ~SpawnPlan() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }
};

// A status is either a normal exit or a death by signal, so at most one of the two fields is
// filled in.
ChildExit exit_from_status(int status) {
  ChildExit exit;
  if (WIFEXITED(status)) exit.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal_number = WTERMSIG(status);
  return exit;
}

std::optional<pid_t> parent_of(pid_t pid) {
  // Read with plain read(2): the process may end while we read, which a stream would turn into
  // an exception.
  auto read = files::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!read) return std::nullopt;
  const std::string& text = *read;
  // The command name in parentheses may itself hold spaces and ')'; the fields follow the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "42 (a) b) S 7 1" the text after the last ')' is " S 7 1": the state is S and the parent
  // 7.
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return static_cast<pid_t>(parent);
}

}  // namespace

// Everything a running child owns. It lives behind a pointer so ChildProcess can be moved although
// mutexes cannot, and its destructor leaves neither a running group nor a zombie.
struct ChildProcess::State {
  struct Pipe {
    int fd = -1;
    ChildStream stream = ChildStream::stdout_stream;
    std::string buffer{};
    std::size_t scanned = 0;  // bytes of `buffer` already searched for "\n"
  };

  pid_t pid = -1;
  int pidfd = -1;  // -1 when the kernel refused pidfd_open
  std::string program_text{};
  std::string log_area{};
  FailureLogging failure_logging = FailureLogging::log;
  std::optional<std::chrono::milliseconds> deadline{};
  std::optional<Clock::time_point> deadline_at{};

  // Held for the whole of a write, so the descriptor cannot be closed, and its number reused, in
  // mid-write. It is apart from the reap lock so that a stalled write does not hold up a kill.
  std::mutex stdin_mutex;
  int stdin_fd = -1;

  // Reader side: one reader at a time.
  std::array<Pipe, 2> pipes{};
  std::deque<ChildRead> ready{};
  // Set once, when read_line first sees that the deadline has passed; from then on it replaces the
  // deadline as the limit for reading.
  std::optional<Clock::time_point> drain_until{};

  // Guards the reaped state: the pid (and so the group id) stays ours until the child is reaped,
  // so signals are sent only under this lock and only before the reap.
  mutable std::mutex reap_mutex;
  bool reaped = false;
  bool deadline_hit = false;
  ChildExit exit{};

  // An abandoned child is killed, not left to run. A child that wait or kill_tree has reaped is
  // not signalled, as its pid may belong to another process by now.
  ~State() {
    if (pid > 0) {
      bool needs_reap = false;
      {
        std::lock_guard lock(reap_mutex);
        needs_reap = !reaped;
        if (needs_reap) ::kill(-pid, SIGKILL);
      }
      // Called after the lock is released, because reap takes the same non-recursive mutex.
      if (needs_reap) reap();
    }
    close_fd(stdin_fd);
    for (Pipe& pipe : pipes) close_fd(pipe.fd);
    close_fd(pidfd);
  }

  void log_failure(const std::string& text) const {
    if (failure_logging == FailureLogging::log) log_line(log_area + text);
  }

  bool all_pipes_closed() const {
    return std::all_of(pipes.begin(), pipes.end(), [](const Pipe& p) { return p.fd < 0; });
  }

  // Moves each complete line to `ready`, without its newline, and keeps the unfinished rest. With
  // "ab" already scanned and "c\nd" arriving, the search starts at 2, finds the newline at 3,
  // queues "abc" and leaves "d" with scanned = 1. Long lines that arrive in pieces are thus not
  // searched again from the start.
  void split_lines(Pipe& pipe) {
    std::size_t from = pipe.scanned;
    std::size_t start = 0;
    std::size_t newline = 0;
    while ((newline = pipe.buffer.find('\n', from)) != std::string::npos) {
      ready.push_back(ChildRead{ChildRead::Kind::line, pipe.stream, pipe.buffer.substr(start, newline - start)});
      start = newline + 1;
      from = start;
    }
    if (start > 0) pipe.buffer.erase(0, start);
    pipe.scanned = pipe.buffer.size();
  }

  // Text after the last newline still counts as a line, so output that ends without one is not
  // lost. The buffer is cleared explicitly because a moved-from string has unspecified contents.
  void end_pipe(Pipe& pipe) {
    if (!pipe.buffer.empty()) ready.push_back(ChildRead{ChildRead::Kind::line, pipe.stream, std::move(pipe.buffer)});
    pipe.buffer.clear();
    pipe.scanned = 0;
    close_fd(pipe.fd);
  }

  // Does a single read, so one busy stream cannot keep the other waiting. End of file and real
  // errors both end the pipe; EAGAIN and EINTR leave it for the next poll.
  void read_some(Pipe& pipe) {
    char chunk[kReadChunkBytes];
    const ssize_t n = ::read(pipe.fd, chunk, sizeof chunk);
    if (n > 0) {
      pipe.buffer.append(chunk, static_cast<std::size_t>(n));
      split_lines(pipe);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      end_pipe(pipe);
    }
  }

  // Once the deadline has passed: kill the group (unless the child was reaped in time) and mark
  // the run as timed out.
  void enforce_deadline() {
    if (!deadline_at || Clock::now() < *deadline_at) return;
    {
      std::lock_guard lock(reap_mutex);
      // Makes the kill and the log line happen at most once, and keeps a child that was reaped in
      // time from being marked as timed out.
      if (reaped || deadline_hit) return;
      deadline_hit = true;
      ::kill(-pid, SIGKILL);
    }
    log_failure(program_text + ": превышено время ожидания (" + std::to_string(deadline->count()) +
                " мс), процесс остановлен");
  }

  // Whether the child has ended, waiting at most `timeout` (none: as long as it takes). Does not reap.
  bool wait_ended(std::optional<std::chrono::milliseconds> timeout) const {
    {
      std::lock_guard lock(reap_mutex);
      if (reaped) return true;
    }
    const std::optional<Clock::time_point> until =
        timeout ? std::optional<Clock::time_point>(Clock::now() + *timeout) : std::nullopt;
    // A pidfd becomes readable when its process ends, so this waits without polling steps and
    // without taking the exit status.
    if (pidfd >= 0) {
      for (;;) {
        pollfd entry{pidfd, POLLIN, 0};
        const int n = ::poll(&entry, 1, poll_timeout_ms(until));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) break;  // fall back to waitid below
      }
    }
    for (;;) {
      siginfo_t info{};
      // WNOWAIT leaves the child a zombie, which keeps its pid and group id reserved until reap.
      // With a time limit, WNOHANG makes each look return at once; without one, waitid itself
      // blocks.
      const int flags = WEXITED | WNOWAIT | (until ? WNOHANG : 0);
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0) {
        // Under WNOHANG a return of 0 also covers "nothing has ended yet"; the zeroed si_pid tells
        // the two apart.
        if (info.si_pid != 0) return true;
      } else if (errno != EINTR) {
        return true;  // not our child any more (already reaped elsewhere): nothing to wait for
      }
      if (until && Clock::now() >= *until) return false;
      if (until) std::this_thread::sleep_for(std::min<Clock::duration>(kExitPollStep, *until - Clock::now()));
    }
  }

  // Collects the status once; later calls return the stored result. waitpid blocks while holding
  // the lock, so wait and kill_tree first call wait_ended, which leaves kill_group usable from
  // other threads in the meantime.
  ChildExit reap() {
    std::lock_guard lock(reap_mutex);
    if (!reaped) {
      int status = 0;
      pid_t got = -1;
      while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      // If the status cannot be had, for instance because it was collected elsewhere, the result
      // is a default ChildExit rather than an error.
      exit = got == pid ? exit_from_status(status) : ChildExit{};
      reaped = true;
    }
    exit.timed_out = deadline_hit;
    return exit;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
// Assigning over a live object destroys its old State, which kills that child. A moved-from object
// has no State, so no method but assignment or destruction may be used on it.
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

pid_t ChildProcess::pid() const { return state_->pid; }

// Writes what fits within `timeout` and returns the count, which may be less than data.size() or
// even 0; the caller resends from there. On an error the count already written is not reported.
Result<std::size_t> ChildProcess::write_stdin_some(std::string_view data, std::chrono::milliseconds timeout) {
  std::lock_guard lock(state_->stdin_mutex);
  const int fd = state_->stdin_fd;
  if (fd < 0) return error("stdin is not open");
  const Clock::time_point until = Clock::now() + timeout;
  SigpipeBlock block_sigpipe;
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return error(os_error_text(errno));
    // The clock is consulted only when the pipe is full, so even a zero timeout makes at least one
    // attempt to write.
    if (Clock::now() >= until) break;
    pollfd entry{fd, POLLOUT, 0};
    ::poll(&entry, 1, poll_timeout_ms(until));
  }
  return written;
}

// Returns once all the data is in the pipe or the write fails, with no time limit. If the child
// stops reading because its own output pipe is full, another thread must be reading lines, or
// neither side moves on.
Status ChildProcess::write_stdin(std::string_view data) {
  std::lock_guard lock(state_->stdin_mutex);
  const int fd = state_->stdin_fd;
  if (fd < 0) return error("stdin is not open");
  SigpipeBlock block_sigpipe;
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd entry{fd, POLLOUT, 0};
      ::poll(&entry, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return error(os_error_text(n < 0 ? errno : EIO));
    }
  }
  return {};
}

// Gives the child end of file once it has read what is in the pipe. It waits for a write in
// progress on another thread to finish first.
void ChildProcess::close_stdin() {
  std::lock_guard lock(state_->stdin_mutex);
  close_fd(state_->stdin_fd);
}

// Drops unread output and lines already queued; later reads report the end. A child that goes on
// writing gets SIGPIPE or EPIPE. As this takes no lock, it must not overlap read_line.
void ChildProcess::close_output() {
  State& s = *state_;
  for (State::Pipe& pipe : s.pipes) {
    close_fd(pipe.fd);
    pipe.buffer.clear();
    pipe.scanned = 0;
  }
  s.ready.clear();
}

ChildRead ChildProcess::read_line(std::optional<std::chrono::milliseconds> timeout) {
  State& s = *state_;
  const std::optional<Clock::time_point> read_until =
      timeout ? std::optional<Clock::time_point>(Clock::now() + *timeout) : std::nullopt;
  for (;;) {
    // Queued lines go out before the checks for end, deadline and timeout, so output that was
    // already read is never lost to them.
    if (!s.ready.empty()) {
      ChildRead next = std::move(s.ready.front());
      s.ready.pop_front();
      return next;
    }
    if (s.all_pipes_closed()) return ChildRead{};

    const Clock::time_point now = Clock::now();
    if (!s.drain_until && s.deadline_at && now >= *s.deadline_at) {
      s.enforce_deadline();
      // The group is dead by now, but its last output may still be in the pipes. With a 10 s
      // deadline, reading goes on until about 10.5 s or until both pipes close, whichever is
      // first.
      s.drain_until = now + kDrainAfterKill;
    }
    if (s.drain_until && now >= *s.drain_until) {
      // Ending the pipes queues any unfinished text as lines; the next turns of the loop return
      // those and then the end.
      for (State::Pipe& pipe : s.pipes)
        if (pipe.fd >= 0) s.end_pipe(pipe);
      continue;
    }

    // Sleeps until the nearer of the caller's timeout and the run's own limit. With a 3 s timeout
    // and 10 s to the deadline it wakes after 3 s; with 1 s to the deadline, after 1 s, to enforce
    // it.
    std::optional<Clock::time_point> wake = read_until;
    const std::optional<Clock::time_point> limit = s.drain_until ? s.drain_until : s.deadline_at;
    if (limit && (!wake || *limit < *wake)) wake = limit;

    std::array<pollfd, 2> entries{};
    std::array<State::Pipe*, 2> polled{};
    nfds_t count = 0;
    for (State::Pipe& pipe : s.pipes) {
      if (pipe.fd < 0) continue;
      entries[count] = pollfd{pipe.fd, POLLIN, 0};
      polled[count] = &pipe;
      ++count;
    }
    const int n = ::poll(entries.data(), count, poll_timeout_ms(wake));
    if (n < 0 && errno != EINTR) {
      for (State::Pipe& pipe : s.pipes)
        if (pipe.fd >= 0) s.end_pipe(pipe);
      continue;
    }
    for (nfds_t i = 0; n > 0 && i < count; ++i) {
      // Any event counts, not just POLLIN: a hang-up has to reach read_some too, whose read then
      // returns 0 and closes the pipe.
      if (entries[i].revents != 0) s.read_some(*polled[i]);
    }
    // A line that came in with the last poll wins over the timeout. Unfinished text stays in the
    // buffer for the next call.
    if (s.ready.empty() && !s.all_pipes_closed() && read_until && Clock::now() >= *read_until)
      return ChildRead{ChildRead::Kind::timed_out, ChildStream::stdout_stream, {}};
  }
}

bool ChildProcess::has_exited() const { return state_->wait_ended(std::chrono::milliseconds(0)); }

// The negative pid addresses the whole group. The lock and the `reaped` test make sure that the id
// is still this child's.
void ChildProcess::kill_group() {
  std::lock_guard lock(state_->reap_mutex);
  if (!state_->reaped) ::kill(-state_->pid, SIGKILL);
}

// Neither reaps the child nor enforces its deadline; wait or kill_tree must still follow to get
// the exit result.
bool ChildProcess::await_exit(std::chrono::milliseconds timeout) { return state_->wait_ended(timeout); }

// Does not read output, so a child blocked on a full pipe will not end here until the deadline
// kills it, or not at all without one. Read to the end or call close_output first.
ChildExit ChildProcess::wait() {
  State& s = *state_;
  if (s.deadline_at) {
    // Rounded up because enforce_deadline does nothing while the deadline is still ahead; a wait
    // that ended a fraction early would leave the child running for the unlimited wait below.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*s.deadline_at - Clock::now());
    if (!s.wait_ended(std::max(left, std::chrono::milliseconds(0)))) s.enforce_deadline();
  }
  s.wait_ended(std::nullopt);
  return s.reap();
}

// SIGKILL reaches the group, so descendants that moved to another group survive. Only the child
// itself is waited for and reaped.
ChildExit ChildProcess::kill_tree() {
  kill_group();
  state_->wait_ended(std::nullopt);
  return state_->reap();
}

// Nothing is left behind on failure: each early return after the pipes exist closes them first,
// and the error text is also logged if the spec asks for it.
Result<ChildProcess> spawn_child(const ChildSpec& spec) {
  const std::string program_text = spec.program.string();
  auto fail = [&](const std::string& text) -> Error {
    if (spec.failure_logging == FailureLogging::log)
      log_line(spec.log_area + "не удалось запустить " + program_text + ": " + text);
    return error(text);
  };

  if (program_text.empty()) return fail(os_error_text(ENOENT));
  bool bad_text = has_nul(program_text) || (spec.cwd && has_nul(spec.cwd->string()));
  for (const std::string& arg : spec.args) bad_text = bad_text || has_nul(arg);
  for (const auto& [name, value] : spec.env) {
    // An '=' inside a name would end up defining a different variable: name "A=B" with value "c"
    // would set A to "B=c".
    bad_text = bad_text || name.empty() || name.find('=') != std::string::npos || has_nul(name) ||
               (value && has_nul(*value));
  }
  if (bad_text) return fail(os_error_text(EINVAL));

  std::vector<std::string> env = child_environment(spec);
  std::string search_path = "/usr/local/bin:/usr/bin:/bin";
  // The child's own PATH decides, even when it is empty. Ours is the fallback when the child has
  // none, and the fixed list serves when neither has one.
  if (std::optional<std::string> child_path = env_value(env, "PATH")) {
    search_path = *child_path;
  } else if (const char* own_path = std::getenv("PATH"); own_path != nullptr) {
    search_path = own_path;
  }
  std::variant<std::string, int> resolved = resolve_program(program_text, search_path);
  if (const int* failure = std::get_if<int>(&resolved)) return fail(os_error_text(*failure));
  const std::string& executable = std::get<std::string>(resolved);

  // Our ends stay ours: every pipe is close-on-exec, and the child's ends reach it through dup2.
  int stdin_pipe[2] = {-1, -1};
  int stdout_pipe[2] = {-1, -1};
  int stderr_pipe[2] = {-1, -1};
  int stderr_file = -1;
  auto close_all = [&] {
    for (int* pair : {stdin_pipe, stdout_pipe, stderr_pipe}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
    close_fd(stderr_file);
  };
  if (spec.stderr_mode == StderrMode::append_to_file) {
    // A failed open is not fatal: stderr_file stays -1 and the child's stderr goes to /dev/null
    // below.
    stderr_file = ::open(spec.stderr_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
  if ((spec.stdin_mode == StdinMode::pipe && ::pipe2(stdin_pipe, O_CLOEXEC) != 0) ||
      ::pipe2(stdout_pipe, O_CLOEXEC) != 0 ||
      (spec.stderr_mode == StderrMode::pipe && ::pipe2(stderr_pipe, O_CLOEXEC) != 0)) {
    // Saved before close_all, since close may overwrite errno. Pipes that were never made still
    // hold -1 and are skipped.
    const int failure = errno;
    close_all();
    return fail(os_error_text(failure));
  }

  SpawnPlan plan;
  int rc = posix_spawn_file_actions_init(&plan.actions);
  plan.actions_ready = rc == 0;
  if (rc == 0) {
    rc = posix_spawnattr_init(&plan.attributes);
    plan.attributes_ready = rc == 0;
  }
  // Keeps the first failure, so the error reported later is the original cause and not a
  // follow-up.
  auto step = [&rc](int result) {
    if (rc == 0) rc = result;
  };
  if (spec.stdin_mode == StdinMode::pipe) {
    step(posix_spawn_file_actions_adddup2(&plan.actions, stdin_pipe[0], STDIN_FILENO));
  } else {
    step(posix_spawn_file_actions_addopen(&plan.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  }
  // The actions run in the child in the order added. Stdout comes before stderr because merging
  // copies descriptor 1, which must already be the pipe, and the closing of everything above 2
  // comes after the copies that need those descriptors.
  step(posix_spawn_file_actions_adddup2(&plan.actions, stdout_pipe[1], STDOUT_FILENO));
  switch (spec.stderr_mode) {
    case StderrMode::pipe:
      step(posix_spawn_file_actions_adddup2(&plan.actions, stderr_pipe[1], STDERR_FILENO));
      break;
    case StderrMode::merge_into_stdout:
      step(posix_spawn_file_actions_adddup2(&plan.actions, STDOUT_FILENO, STDERR_FILENO));
      break;
    case StderrMode::discard:
      step(posix_spawn_file_actions_addopen(&plan.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
      break;
    case StderrMode::append_to_file:
      if (stderr_file >= 0) {
        step(posix_spawn_file_actions_adddup2(&plan.actions, stderr_file, STDERR_FILENO));
      } else {
        step(posix_spawn_file_actions_addopen(&plan.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
      }
      break;
  }
  // Descriptors other threads opened without close-on-exec must not leak into the child either.
  step(posix_spawn_file_actions_addclosefrom_np(&plan.actions, STDERR_FILENO + 1));
  std::string cwd_text;
  // A program given with a slash was made absolute earlier, so changing folder here does not alter
  // which file is run.
  if (spec.cwd) {
    cwd_text = spec.cwd->string();
    step(posix_spawn_file_actions_addchdir_np(&plan.actions, cwd_text.c_str()));
  }
  // A group of its own so the whole tree can be killed at once; our threads' blocked signals and
  // ignored SIGPIPE must not reach the child.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  // Group 0 means "a new group whose id is the child's own pid"; every kill of -pid in State and
  // ChildProcess depends on it.
  step(posix_spawnattr_setpgroup(&plan.attributes, 0));
  step(posix_spawnattr_setsigmask(&plan.attributes, &no_signals));
  step(posix_spawnattr_setsigdefault(&plan.attributes, &all_signals));
  // The three attributes above are ignored unless their flags are set.
  step(posix_spawnattr_setflags(&plan.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

  std::vector<std::string> argv_text;
  argv_text.reserve(spec.args.size() + 1);
  // The child sees the name as the caller gave it as argv[0], not the resolved path.
  argv_text.push_back(program_text);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // Pointers are taken only after argv_text is complete, because growing the vector could move the
  // strings; both it and `env` must outlive the spawn call.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, executable.c_str(), &plan.actions, &plan.attributes, argv.data(), envp.data());
  if (rc != 0) {
    close_all();
    return fail(os_error_text(rc));
  }

  auto state = std::make_unique<ChildProcess::State>();
  state->pid = pid;
  // glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, so the system call is made directly.
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  state->program_text = program_text;
  state->log_area = spec.log_area;
  state->failure_logging = spec.failure_logging;
  state->deadline = spec.deadline;
  // The deadline counts from here, after the spawn, and not from the start of this function.
  if (spec.deadline) state->deadline_at = Clock::now() + *spec.deadline;

  // Our copies of the child's ends must go: while we held a write end open, read_line would never
  // see end of file, and holding stdin's read end would hide that the child is gone.
  close_fd(stdin_pipe[0]);
  close_fd(stdout_pipe[1]);
  close_fd(stderr_pipe[1]);
  close_fd(stderr_file);
  state->stdin_fd = stdin_pipe[1];
  state->pipes[0].fd = stdout_pipe[0];
  state->pipes[0].stream = ChildStream::stdout_stream;
  state->pipes[1].fd = stderr_pipe[0];
  state->pipes[1].stream = ChildStream::stderr_stream;
  for (int fd : {state->stdin_fd, state->pipes[0].fd, state->pipes[1].fd}) {
    // Affects our ends alone, as the two ends of a pipe have separate status flags; the child
    // still gets ordinary blocking descriptors. The read and write loops rely on EAGAIN here
    // instead of blocking.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return ChildProcess(std::move(state));
}

// Runs the child to its end with the handlers called on this thread, in the order lines are read.
// If a handler throws, unwinding destroys the ChildProcess and so kills the group.
Result<ChildExit> run_child(const ChildSpec& spec, const LineHandler& on_stdout_line,
                            const LineHandler& on_stderr_line) {
  Result<ChildProcess> started = spawn_child(spec);
  if (!started) return std::move(started).take_error();
  ChildProcess& child = *started;
  // Nothing will be written, so a child with a stdin pipe must see end of file at once instead of
  // waiting for input.
  child.close_stdin();
  for (;;) {
    ChildRead next = child.read_line();
    if (next.kind == ChildRead::Kind::ended) break;
    if (next.kind != ChildRead::Kind::line) continue;
    const LineHandler& handler = next.stream == ChildStream::stdout_stream ? on_stdout_line : on_stderr_line;
    // Lines without a handler are still read and dropped, which keeps the child from stalling on a
    // full pipe.
    if (handler) handler(next.text);
  }
  return child.wait();
}

void kill_process_group(pid_t pgid) {
  // The bound matters: kill(0) would hit our own group, and kill(-1) every process we may signal.
  if (pgid >= 2) ::kill(-pgid, SIGKILL);
}

// Lists direct children only, as a snapshot: processes may start or end while /proc is being read.
// The result is empty if /proc cannot be opened.
std::vector<pid_t> child_pids(pid_t pid) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long candidate = std::strtol(entry->d_name, &end, 10);
    // Keeps entries that are wholly a positive number; others, such as "self", are not processes.
    if (end == entry->d_name || *end != '\0' || candidate <= 0) continue;
    // A process that ended during the scan gives nullopt, which never equals a pid, so it is
    // simply left out.
    if (parent_of(static_cast<pid_t>(candidate)) == pid) children.push_back(static_cast<pid_t>(candidate));
  }
  ::closedir(proc);
  std::sort(children.begin(), children.end());
  return children;
}

void kill_with_children(pid_t pid) {
  if (pid < 2) return;
  // The children are listed and killed before their parent: once it dies they are given a new
  // parent and could no longer be found through this pid.
  for (pid_t child : child_pids(pid)) ::kill(child, SIGKILL);
  ::kill(pid, SIGKILL);
}

void kill_process_tree(pid_t pid) {
  if (pid < 2) return;
  const std::vector<pid_t> children = child_pids(pid);
  if (children.empty()) {
    kill_with_children(pid);
    return;
  }
  for (pid_t child : children) kill_with_children(child);
}

}  // namespace zv::platform
