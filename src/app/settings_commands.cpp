/*
 * Reads and changes the saved settings, and adapts them to the command dispatcher. The functions
 * in zv do the work: they load the settings for each read and go through update_config or
 * update_config_if for each change, so no copy is held here between calls. The functions in
 * zv::cmd unpack the call's arguments, call their zv namesake and wrap the answer as a JSON reply.
 * Zoom and window size also involve a live window: one is pushed to it, the other is read from it.
 */
#include "app/settings_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app_state.h"
#include "commands/reply.h"
#include "core/error_reports.h"
#include "core/settings_store.h"
#include "platform/open_url.h"

namespace zv {

namespace {

constexpr double kZoomMin = 0.7;
constexpr double kZoomMax = 1.5;
// Page size in logical points at zoom 1.0; set_ui_zoom multiplies it, so zoom 1.25 asks for 1670
// by 1036 after rounding.
constexpr double kPageWidth = 1336;
constexpr double kPageHeight = 829;
// Logical points left free on each axis of the monitor when the window is sized.
constexpr double kMonitorMargin = 40;

// std::round rounds half away from zero, as sizes and zooms are rounded here.
double round_half_away(double v) { return std::round(v); }

}  // namespace

bool get_ui_flag(const std::string& key) {
  const Config c = load_config();
  // A flag that was never stored reads as false, and looking it up adds no entry.
  const auto it = c.ui_flags.find(key);
  return it != c.ui_flags.end() && it->second;
}

void set_ui_flag(const std::string& key, bool value) {
  update_config([&](Config& c) { c.ui_flags[key] = value; });
}

double get_ui_zoom() {
  const double z = load_config().ui_zoom;
  // Tested before the clamp, because NaN compares false with both limits and would pass through
  // it. The saved value is limited on reading too, though not rounded to hundredths.
  if (!std::isfinite(z)) return 1.0;
  return std::clamp(z, kZoomMin, kZoomMax);
}

double normalized_ui_zoom(double zoom) {
  if (!std::isfinite(zoom)) return 1.0;
  // 1.234 becomes 123.4, then 123, then 1.23, while 2.0 is first limited to 1.5. Both limits are
  // whole hundredths, so rounding after the clamp cannot leave the range.
  return round_half_away(std::clamp(zoom, kZoomMin, kZoomMax) * 100.0) / 100.0;
}

double set_ui_zoom(platform::WindowShell* shell, double zoom) {
  const double z = normalized_ui_zoom(zoom);
  const Config c = update_config([&](Config& cfg) { cfg.ui_zoom = z; });
  // With no shell or no main window the zoom is still saved and returned; only the live update is
  // left out.
  if (auto main = shell ? shell->window("main") : nullptr) {
    (void)main->set_page_zoom(z);  // the zoom is saved; the next start applies it
    // Taken from the settings update_config returned, so the dock mode needs no second load. A
    // docked window gets the new zoom but keeps its size.
    if (!c.dock_mode) {
      double w = z * kPageWidth;
      double h = z * kPageHeight;
      // When the monitor is unknown or its scale is not positive, the size goes out unlimited
      // rather than through a division by a bad scale.
      if (const auto m = main->current_monitor(); m && m->scale_factor > 0) {
        // Pixels are turned into logical points before the margin comes off: 1920 px at scale 1.5
        // is 1280 points, so the width stops at 1240.
        w = std::min(w, m->width_px / m->scale_factor - kMonitorMargin);
        h = std::min(h, m->height_px / m->scale_factor - kMonitorMargin);
      }
      (void)main->set_logical_size(round_half_away(w), round_half_away(h));  // the window keeps its size
    }
  }
  return z;
}

bool get_ai_enabled() { return load_config().ai_enabled; }
void set_ai_enabled(bool enabled) {
  update_config([&](Config& c) { c.ai_enabled = enabled; });
}

bool get_dock_autohide() { return load_config().dock_autohide; }
void set_dock_autohide(bool enabled) {
  update_config([&](Config& c) { c.dock_autohide = enabled; });
}

bool get_dock_to_resolve() { return load_config().dock_to_resolve; }
void set_dock_to_resolve(bool enabled) {
  update_config([&](Config& c) { c.dock_to_resolve = enabled; });
}

bool get_onboarding_done() { return load_config().onboarding_done; }
void set_onboarding_done(bool done) {
  update_config([&](Config& c) { c.onboarding_done = done; });
}

bool get_center_on_screen() { return load_config().center_on_screen; }
void set_center_on_screen(bool enabled) {
  update_config([&](Config& c) { c.center_on_screen = enabled; });
}

bool get_telemetry_enabled() { return load_config().telemetry_enabled; }
void set_telemetry_enabled(bool enabled) {
  update_config([&](Config& c) { c.telemetry_enabled = enabled; });
}

float get_delay() { return load_config().delay; }

void set_delay(double value) {
  // The file holds only finite numbers: a value past the 32-bit range is kept at its limit.
  constexpr double kMax = std::numeric_limits<float>::max();
  // NaN becomes 0 before the clamp, which would let it through. The clamp must come before the
  // cast, as converting a double outside the float range is undefined; infinity ends at the limit.
  const float v = std::isnan(value) ? 0.0f : static_cast<float>(std::clamp(value, -kMax, kMax));
  update_config([&](Config& c) { c.delay = v; });
}

std::string get_current_shortcut() { return load_config().shortcut; }

void reset_dock_calibration() {
  update_config([](Config& c) {
    c.dock_off_x = 0;
    c.dock_off_y = 0;
    c.dock_w = 0;
    c.dock_h = 0;
  });
}

void remember_window_size(platform::Window& sender) {
  if (sender.label() != "main") return;
  // The two state checks treat failure differently: an unreadable maximized state lets the save go
  // on, an unreadable visibility stops it.
  if (const auto maximized = sender.is_maximized(); maximized && *maximized) return;
  if (const auto visible = sender.is_visible(); !visible || !*visible) return;
  const auto scale_r = sender.scale_factor();
  double scale = scale_r ? *scale_r : 1.0;
  // Written as a negation so that NaN is caught along with zero and negative scales before the
  // divisions below.
  if (!(scale > 0)) scale = 1.0;
  const auto size = sender.inner_size();
  if (!size) return;
  // Stored in logical points so the size holds across scales: 2004 px at scale 1.5 is saved as
  // 1336.
  const double w = round_half_away(size->width_px / scale);
  const double h = round_half_away(size->height_px / scale);
  // Falling short on either side is enough to discard the size, so 299 by 800 is not stored.
  if (w < 300 || h < 200) return;
  update_config_if([&](Config& c) {
    // Both sides must be within one point of the saved size to count as unchanged; a change of one
    // side alone stores both.
    if (std::abs(c.win_w - w) < 1 && std::abs(c.win_h - h) < 1) return false;
    c.win_w = w;
    c.win_h = h;
    return true;
  });
}

}  // namespace zv

namespace zv::cmd {

using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

// The zv:: prefix matters throughout this namespace: the commands share their names with the
// settings functions, and the bare name would find the command.
Result<json::Value> get_ui_flag(Context&, const CallArgs& a) { return reply::boolean(zv::get_ui_flag(a.text("key"))); }

Result<json::Value> set_ui_flag(Context&, const CallArgs& a) {
  zv::set_ui_flag(a.text("key"), a.flag("value"));
  return reply::nothing();
}

Result<json::Value> get_ui_zoom(Context&, const CallArgs&) { return reply::f64(zv::get_ui_zoom()); }

Result<json::Value> set_ui_zoom(Context& ctx, const CallArgs& a) {
  // A context without an app passes a null shell, which set_ui_zoom accepts.
  return reply::f64(zv::set_ui_zoom(ctx.app ? ctx.app->windows : nullptr, a.get<double>("zoom")));
}

namespace {

// A switch of the settings: the getter answers it, the setter takes it from `key`.
template <bool (*get)()>
Result<json::Value> get_switch(Context&, const CallArgs&) {
  return reply::boolean(get());
}

// The key is a template argument, which cannot be a string literal; that is why the key names
// below are arrays with static storage.
template <void (*set)(bool), const char* key>
Result<json::Value> set_switch(Context&, const CallArgs& a) {
  set(a.flag(key));
  return reply::nothing();
}

constexpr char kEnabled[] = "enabled";
constexpr char kDone[] = "done";

}  // namespace

Result<json::Value> get_ai_enabled(Context& c, const CallArgs& a) { return get_switch<zv::get_ai_enabled>(c, a); }
Result<json::Value> set_ai_enabled(Context& c, const CallArgs& a) { return set_switch<zv::set_ai_enabled, kEnabled>(c, a); }
Result<json::Value> get_dock_autohide(Context& c, const CallArgs& a) { return get_switch<zv::get_dock_autohide>(c, a); }
Result<json::Value> set_dock_autohide(Context& c, const CallArgs& a) {
  return set_switch<zv::set_dock_autohide, kEnabled>(c, a);
}
Result<json::Value> get_dock_to_resolve(Context& c, const CallArgs& a) {
  return get_switch<zv::get_dock_to_resolve>(c, a);
}
Result<json::Value> set_dock_to_resolve(Context& c, const CallArgs& a) {
  return set_switch<zv::set_dock_to_resolve, kEnabled>(c, a);
}
Result<json::Value> get_onboarding_done(Context& c, const CallArgs& a) {
  return get_switch<zv::get_onboarding_done>(c, a);
}
Result<json::Value> set_onboarding_done(Context& c, const CallArgs& a) {
  // This switch reads its value from "done", where the other switches read "enabled".
  return set_switch<zv::set_onboarding_done, kDone>(c, a);
}
Result<json::Value> get_center_on_screen(Context& c, const CallArgs& a) {
  return get_switch<zv::get_center_on_screen>(c, a);
}
Result<json::Value> set_center_on_screen(Context& c, const CallArgs& a) {
  return set_switch<zv::set_center_on_screen, kEnabled>(c, a);
}
Result<json::Value> get_telemetry_enabled(Context& c, const CallArgs& a) {
  return get_switch<zv::get_telemetry_enabled>(c, a);
}
Result<json::Value> set_telemetry_enabled(Context& c, const CallArgs& a) {
  return set_switch<zv::set_telemetry_enabled, kEnabled>(c, a);
}

Result<json::Value> get_delay(Context&, const CallArgs&) { return reply::f32(zv::get_delay()); }

Result<json::Value> set_delay(Context&, const CallArgs& a) {
  zv::set_delay(a.get<float>("value"));
  return reply::nothing();
}

Result<json::Value> get_current_shortcut(Context&, const CallArgs&) { return reply::text(zv::get_current_shortcut()); }

Result<json::Value> reset_dock_calibration(Context&, const CallArgs&) {
  zv::reset_dock_calibration();
  return reply::nothing();
}

Result<json::Value> remember_window_size(Context& ctx, const CallArgs&) {
  // A call that comes without a window stores nothing and still gets the empty reply.
  if (ctx.window) zv::remember_window_size(*ctx.window);
  return reply::nothing();
}

// Takes the AppState besides the context because the report needs the program's background
// launcher.
Result<json::Value> report_error(AppState& state, Context&, const CallArgs& a) {
  zv::report_error(a.text("context"), a.text("message"), state.launch_background);
  return reply::nothing();
}

Result<json::Value> open_url(Context&, const CallArgs& a) {
  zv::open_url(a.text("url"));
  return reply::nothing();
}

}  // namespace zv::cmd
