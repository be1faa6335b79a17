#include "app/quit_reopen.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "bridge/resolve_folders.h"
#include "core/data_dirs.h"
#include "core/log.h"
#include "core/usage_events.h"
#include "app/window_show.h"
#include "platform/main_thread.h"
#include "records/files.h"

namespace zv {

namespace {
std::mutex g_reopen_mutex;
std::optional<std::chrono::steady_clock::time_point> g_last_reopen_at;
testing::ReopenClock g_reopen_clock;        // empty: the steady clock
testing::ReopenLauncher g_reopen_launcher;  // empty: a detached thread
}  // namespace

void quit_sequence(platform::Shell&, const std::function<void(int)>& exit_fn) {
  final_usage_flush();
  if (const auto dir = app_data_dir()) (void)files::remove_file(*dir / ".running");
  bridge::uninstall_effect_templates();
  exit_fn(0);
}

void quit_thread(platform::Shell& shell) {
  quit_sequence(shell, [](int status) { std::_Exit(status); });
  std::_Exit(0);
}

void request_reopen(platform::Shell& shell) {
  if (!main_window_shown().load()) return;
  testing::ReopenLauncher launcher;
  {
    std::lock_guard lock(g_reopen_mutex);
    const auto now = g_reopen_clock ? g_reopen_clock() : std::chrono::steady_clock::now();
    if (g_last_reopen_at && (now < *g_last_reopen_at || now - *g_last_reopen_at < std::chrono::milliseconds(800))) {
      return;
    }
    g_last_reopen_at = now;
    launcher = g_reopen_launcher;
  }
  if (launcher) {
    launcher([&shell] { reopen_thread(shell); });
  } else {
    std::thread([&shell] { reopen_thread(shell); }).detach();
  }
}

void reopen_thread(platform::Shell& shell) {
  for (const auto& w : shell.windows()) {
    const auto visible = w->is_visible();
    if (!visible || *visible) return;
  }
  if (auto main = shell.shell_window("main")) {
    log_line("macOS: Studio открыли снова — показываю окно");
    platform::run_on_main_thread([&] { show_at_mouse(*main, 2); });
  }
}

namespace testing {
void reset_reopen_clock() {
  std::lock_guard lock(g_reopen_mutex);
  g_last_reopen_at.reset();
}

void set_reopen_clock(ReopenClock now) {
  std::lock_guard lock(g_reopen_mutex);
  g_reopen_clock = std::move(now);
}

void set_reopen_launcher(ReopenLauncher launcher) {
  std::lock_guard lock(g_reopen_mutex);
  g_reopen_launcher = std::move(launcher);
}
}  // namespace testing

}  // namespace zv
