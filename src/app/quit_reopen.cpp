/*
 * Ends a run and brings the main window back. Quitting hides the windows and the tray icon on the
 * calling thread, then a launched thread flushes, cleans up and ends the process. Reopening looks
 * at the windows on a launched thread and goes back to the main thread to show one.
 */
#include "app/quit_reopen.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "bridge/resolve_folders.h"
#include "core/data_dirs.h"
#include "core/log.h"
#include "core/usage_events.h"
#include "app/app_state.h"
#include "app/window_show.h"
#include "platform/main_thread.h"
#include "records/files.h"

namespace zv {

void quit_program(AppState& state, platform::Shell& shell) {
  // The exchange reads and sets the flag in one step, so two callers at once still start one quit.
  if (state.quit.started.exchange(true)) return;
  for (const auto& w : shell.windows()) (void)w->hide();  // the quit goes on whatever a window says
  shell.remove_tray();
  launch(state.quit.launch, [&shell] { quit_thread(shell); });
}

void quit_sequence(platform::Shell&, const std::function<void(int)>& exit_fn) {
  final_usage_flush();
  // The next start writes the marker again; one left behind changes nothing for this program.
  if (const auto dir = app_data_dir()) (void)files::remove_file(*dir / ".running");
  bridge::uninstall_effect_templates();
  exit_fn(0);
}

void quit_thread(platform::Shell& shell) {
  quit_sequence(shell, [](int status) { std::_Exit(status); });
  // Not reached, since the exit function above ends the process; it upholds [[noreturn]] in plain
  // sight.
  std::_Exit(0);
}

void request_reopen(AppState& state, platform::Shell& shell) {
  if (!state.show.main_window_shown.load()) return;
  ReopenState& reopen = state.reopen;
  {
    std::lock_guard lock(reopen.mutex);
    const auto now = reopen.now ? reopen.now() : std::chrono::steady_clock::now();
    const auto& last = reopen.last_reopen_at;
    // After a check at 1000 ms, a request at 1799 is dropped and one at 1800 starts a check.
    // Dropped requests leave the time alone, so a steady stream of them cannot postpone the next
    // check.
    if (last && (now < *last || now - *last < std::chrono::milliseconds(800))) return;
    reopen.last_reopen_at = now;
  }
  auto check = [&state, &shell] { reopen_thread(state, shell); };
  launch(reopen.launch, std::move(check));
}

void reopen_thread(AppState& state, platform::Shell& shell) {
  for (const auto& w : shell.windows()) {
    const auto visible = w->is_visible();
    // A window whose visibility cannot be read counts as visible and ends the check.
    if (!visible || *visible) return;
  }
  if (auto main = shell.shell_window("main")) {
    log_line("macOS: Studio открыли снова — показываю окно");
    platform::run_on_main_thread([&] { show_at_mouse(state.show, *main, ShowAt::cursor); });
  }
}

}  // namespace zv
