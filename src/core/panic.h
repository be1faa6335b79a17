#pragma once
// The thread boundary: an exception that escapes a thread body, a task or a command body is
// caught there, logged as a panic line ("!!! PANIC: panicked at <where>:\n<what>") and kept as
// the last panic of this run, so the next start can report it.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zv {

// What an exception says: its what() text, or a fixed text for non-standard exceptions.
std::string describe_exception(std::exception_ptr e);

// Logs the panic line and remembers it.
void log_panic(std::string_view where, std::string_view what);

// The last panic line logged by this process, if any.
std::optional<std::string> last_panic_of_run();

// Makes an exception that nobody caught log its panic line before the process ends (the
// terminate handler is the process's own; installing twice changes nothing).
void install_panic_hook();

// Runs `body`; an escaping exception is logged as a panic and its description returned.
template <class F>
std::optional<std::string> run_guarded(std::string_view where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
    return std::nullopt;
  } catch (...) {
    std::string what = describe_exception(std::current_exception());
    log_panic(where, what);
    return what;
  }
}

}  // namespace zv
