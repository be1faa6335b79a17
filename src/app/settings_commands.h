#pragma once
// Bodies of the shell's settings commands. Each getter loads the settings afresh; each setter
// changes one key through update_config. None of them fails.

#include <string>

#include "commands/dispatcher.h"
#include "platform/window.h"
#include "records/json.h"
#include "records/result.h"

namespace zv {

struct AppState;

bool get_ui_flag(const std::string& key);
void set_ui_flag(const std::string& key, bool value);

double get_ui_zoom();
// Stores the zoom (0.7 to 1.5 in steps of 0.01; 1.0 for a non-finite one), applies it to the main
// window and, unless docked, sizes that window to match. Returns the stored value.
double set_ui_zoom(platform::WindowShell* shell, double zoom);  // shell may be null
// The zoom as stored: non-finite -> 1.0, else limited and rounded to two decimals.
double normalized_ui_zoom(double zoom);

bool get_ai_enabled();
void set_ai_enabled(bool enabled);
bool get_dock_autohide();
void set_dock_autohide(bool enabled);
bool get_dock_to_resolve();
void set_dock_to_resolve(bool enabled);
bool get_onboarding_done();
void set_onboarding_done(bool done);
bool get_center_on_screen();
void set_center_on_screen(bool enabled);
bool get_telemetry_enabled();
void set_telemetry_enabled(bool enabled);
float get_delay();
void set_delay(double value);
std::string get_current_shortcut();
void reset_dock_calibration();
// Stores the main window's size in logical points when it is a sensible, new size.
void remember_window_size(platform::Window& sender);

}  // namespace zv

// The bodies of the settings commands (and report_error, open_url), bound by register_app_commands
// (app/commands.h).
namespace zv::cmd {
Result<json::Value> get_ui_flag(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_ui_flag(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_ui_zoom(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_ui_zoom(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_ai_enabled(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_ai_enabled(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_dock_autohide(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_dock_autohide(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_dock_to_resolve(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_dock_to_resolve(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_onboarding_done(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_onboarding_done(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_center_on_screen(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_center_on_screen(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_telemetry_enabled(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_telemetry_enabled(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_delay(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_delay(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_current_shortcut(commands::Context&, const commands::CallArgs&);
Result<json::Value> reset_dock_calibration(commands::Context&, const commands::CallArgs&);
Result<json::Value> remember_window_size(commands::Context&, const commands::CallArgs&);
Result<json::Value> report_error(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> open_url(commands::Context&, const commands::CallArgs&);
}  // namespace zv::cmd
