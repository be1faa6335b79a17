#include "app/setup_hook.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bridge/install.h"
#include "music/helper_bundle.h"
#include "build_settings.h"
#include "platform/assets.h"
#include "core/data_dirs.h"
#include "app/app_state.h"
#include "app/drag.h"
#include "core/error_reports.h"
#include "app/hotkeys.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/panic.h"
#include "core/settings_store.h"
#include "core/usage_events.h"
#include "app/window_show.h"
#include "records/files.h"

namespace zv {

namespace fs = std::filesystem;

fs::path setup_folder() { return app_data_dir().value_or(fs::path(".")); }

void rotate_log(const fs::path& folder) {
  std::error_code ec;
  const auto size = fs::file_size(folder / "app.log", ec);
  // A log that cannot be moved aside keeps growing; the program runs the same.
  if (!ec && size > 1'000'000) (void)files::rename_file(folder / "app.log", folder / "app.log.old");
}

namespace {

// The last `n` lines of a text, split at line feeds (a CR before the LF dropped), joined by LFs.
std::string tail_lines(const std::string& text, std::size_t n) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  const std::size_t from = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

void report_previous_crash(const fs::path& folder, const Launcher& launcher) {
  const Config c = load_config();
  if (!c.telemetry_enabled) return;
  fs::path source = folder / "app.log";
  auto line = last_panic_line(source);
  if (!line) {
    source = folder / "app.log.old";
    line = last_panic_line(source);
  }
  if (!line || *line == c.last_panic_reported) return;
  const std::string tail = tail_lines(files::read_regular_file(source, kMaxLogReadBytes).value_or(""), 50);
  send_error_report(device_id(), build::version, *line, tail, launcher);
  update_config([&](Config& cfg) { cfg.last_panic_reported = *line; });
}

void record_version_and_start(bool had_config) {
  const std::string version = build::version;
  std::string previous;
  bool seen = false;
  update_config_if([&](Config& c) {
    previous = c.last_run_version;
    seen = c.usage_seen;
    if (c.usage_seen && c.last_run_version == version) return false;
    c.usage_seen = true;
    c.last_run_version = version;
    return true;
  });
  push_usage_event("app_open", (!had_config && !seen) ? "first" : "");
  if (!previous.empty() && previous != version) {
    push_usage_event("app_updated", fmt::format("{}>{}", previous, version));
  }
}

void app_setup(AppState& state, platform::Shell& shell) {
  const fs::path folder = setup_folder();
  std::error_code ec;
  const bool had_config = fs::exists(folder / "config.json", ec);
  (void)files::create_private_folders(folder);
  rotate_log(folder);
  set_log_path(folder / "app.log");
  install_panic_hook();
  log_line(fmt::format("=== Zelvo Studio v{} запущен ===", build::version));

  // The saved page zoom.
  double zoom = load_config().ui_zoom;
  zoom = std::isfinite(zoom) ? std::clamp(zoom, 0.7, 1.5) : 1.0;
  if (std::abs(zoom - 1.0) > 0.001) {
    if (auto main = shell.window("main")) (void)main->set_page_zoom(zoom);  // the page stays at 100 %
  }

  // A marker for outside eyes only: this program never reads it back, so a failed write changes nothing here.
  (void)files::write_file(folder / ".running", std::to_string(::getpid()), files::FileMode::owner_only);

  // The Resolve side: install or refresh the bridge and clear what earlier versions left.
  std::thread([] { run_guarded("resolve integration", [] { bridge::install_resolve_integration(); }); }).detach();
  // Our helper tools (the music fit engine) into the studio data folder, unless a module is there.
  std::thread([] { run_guarded("helper bundle", [] { music::install_helper_bundle_at_start(); }); }).detach();

  report_previous_crash(folder, state.launch_background);
  record_version_and_start(had_config);
  record_app_start_instant();

  if (shell.hotkeys()) (void)register_hotkeys(state, shell);  // logs and announces its own failures
  shell.set_focus_observer([&state, &shell](platform::ShellWindow& w, bool focused) {
    window_focus_changed(state.drag, shell, w, focused, unix_now_ms());
  });

  if (const Asset* icon = find_asset("/assets/tray.png")) {
    if (auto png = decompress(*icon)) shell.set_tray_icon(*png);
  }
}

}  // namespace zv
