/*
 * Turns exceptions into one-line or multi-line panic texts, logs them and keeps the latest under a
 * mutex. The terminate hook feeds uncaught exceptions through the same path.
 */
#include "core/panic.h"

#include <mutex>

#include <fmt/format.h>

#include "core/log.h"

namespace zv {

namespace {
std::mutex g_last_mutex;
std::optional<std::string> g_last;
}  // namespace

std::string describe_exception(std::exception_ptr e) {
  try {
    // Rethrowing is the way to get at the type behind the pointer; a null pointer skips it.
    if (e) std::rethrow_exception(e);
    return "unknown panic";
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "non-standard exception";
  }
}

void log_panic(std::string_view where, std::string_view what) {
  std::string line = fmt::format("!!! PANIC: panicked at {}:\n{}", where, what);
  log_line(line);
  // Taken after logging, so the mutex is not held during log_line.
  std::lock_guard lock(g_last_mutex);
  g_last = std::move(line);
}

std::optional<std::string> last_panic_of_run() {
  std::lock_guard lock(g_last_mutex);
  return g_last;
}

namespace {

std::terminate_handler g_previous_terminate = nullptr;

void panic_terminate() {
  // An exception nobody caught ends the process here; its text is the panic line.
  log_panic("terminate", describe_exception(std::current_exception()));
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void install_panic_hook() {
  static std::once_flag installed;
  // Running once matters: a second install would store panic_terminate as its own predecessor, and
  // it would call itself endlessly.
  std::call_once(installed, [] { g_previous_terminate = std::set_terminate(panic_terminate); });
}

}  // namespace zv
