#include "app/commands.h"

#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "core/error_reports.h"
#include "platform/open_url.h"
#include "app/settings_commands.h"
#include "platform/shell.h"

namespace zv::commands {

void register_shell_commands(Dispatcher& d) {
  d.bind_sync("get_ui_flag", ([](Context&, const CallArgs& a) { return reply::boolean(get_ui_flag(a.text("key"))); }));
  d.bind_sync("set_ui_flag", ([](Context&, const CallArgs& a) {
                set_ui_flag(a.text("key"), a.flag("value"));
                return reply::nothing();
              }));
  d.bind_sync("get_ui_zoom", ([](Context&, const CallArgs&) { return reply::f64(get_ui_zoom()); }));
  d.bind_sync("set_ui_zoom", ([](Context& ctx, const CallArgs& a) {
                return reply::f64(set_ui_zoom(ctx.app.windows, a.get<double>("zoom")));
              }));

  const auto flag_pair = [&d](const char* getter, const char* setter, const char* key, bool (*get)(),
                              void (*set)(bool)) {
    d.bind_sync(getter, ([get](Context&, const CallArgs&) { return reply::boolean(get()); }));
    d.bind_sync(setter, ([set, key](Context&, const CallArgs& a) {
                  set(a.flag(key));
                  return reply::nothing();
                }));
  };
  flag_pair("get_ai_enabled", "set_ai_enabled", "enabled", get_ai_enabled, set_ai_enabled);
  flag_pair("get_dock_autohide", "set_dock_autohide", "enabled", get_dock_autohide, set_dock_autohide);
  flag_pair("get_dock_to_resolve", "set_dock_to_resolve", "enabled", get_dock_to_resolve, set_dock_to_resolve);
  flag_pair("get_onboarding_done", "set_onboarding_done", "done", get_onboarding_done, set_onboarding_done);
  flag_pair("get_center_on_screen", "set_center_on_screen", "enabled", get_center_on_screen, set_center_on_screen);
  flag_pair("get_telemetry_enabled", "set_telemetry_enabled", "enabled", get_telemetry_enabled, set_telemetry_enabled);

  d.bind_sync("get_delay", ([](Context&, const CallArgs&) { return reply::f32(get_delay()); }));
  d.bind_sync("set_delay", ([](Context&, const CallArgs& a) {
                set_delay(a.get<float>("value"));
                return reply::nothing();
              }));
  d.bind_sync("get_current_shortcut", ([](Context&, const CallArgs&) { return reply::text(get_current_shortcut()); }));
  d.bind_sync("reset_dock_calibration", ([](Context&, const CallArgs&) {
                reset_dock_calibration();
                return reply::nothing();
              }));
  d.bind_sync("remember_window_size", ([](Context& ctx, const CallArgs&) {
                if (ctx.window) remember_window_size(*ctx.window);
                return reply::nothing();
              }));
  d.bind_sync("report_error", ([](Context&, const CallArgs& a) {
                report_error(a.text("context"), a.text("message"));
                return reply::nothing();
              }));
  d.bind_sync("open_url", ([](Context&, const CallArgs& a) {
                open_url(a.text("url"));
                return reply::nothing();
              }));
}

}  // namespace zv::commands
