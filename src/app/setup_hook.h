#pragma once
// The setup hook: run once on the main thread after the windows and the tray exist, before any
// event. Prepares the app data folder and the log, the panic line, the run marker, the page
// zoom, reports the previous run's crash, records the version and the start, and sets the tray
// icon.

#include <filesystem>

#include "core/launcher.h"
#include "platform/shell.h"

namespace zv {

struct AppState;

// The folder the hook works in: the app data folder, or "." when there is none.
std::filesystem::path setup_folder();

void app_setup(AppState& state, platform::Shell& shell);

// Moves app.log aside as app.log.old when it is larger than 1,000,000 bytes.
void rotate_log(const std::filesystem::path& folder);
// The crash report of the previous run, once per panic line (when telemetry is allowed).
void report_previous_crash(const std::filesystem::path& folder, const Launcher& launcher = {});
// "app_open" / "app_updated" and the stored version.
void record_version_and_start(bool had_config);

}  // namespace zv
