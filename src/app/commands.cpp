/*
 * Connects the command names the page uses to the functions that carry them out. Handlers bound
 * with `state` work on this run's shared AppState, and the others are bound without it. The order
 * of the binds says nothing about the order of the calls, but some handlers rely on fields of the
 * state being filled in before the first command arrives.
 */
#include "app/commands.h"

#include "app/app_state.h"
#include "app/settings_commands.h"
#include "app/system_commands.h"
#include "app/window_commands.h"
#include "commands/dispatcher.h"

namespace zv {

// AppState holds atomics and mutexes and so cannot be copied; handlers can reach it only in place,
// and it has to outlive every call made through the dispatcher.
void register_app_commands(commands::Dispatcher& d, AppState& state) {
  // Settings, links and error reports.
  d.bind("get_ui_flag", cmd::get_ui_flag);
  d.bind("set_ui_flag", cmd::set_ui_flag);
  d.bind("get_ui_zoom", cmd::get_ui_zoom);
  d.bind("set_ui_zoom", cmd::set_ui_zoom);
  d.bind("get_ai_enabled", cmd::get_ai_enabled);
  d.bind("set_ai_enabled", cmd::set_ai_enabled);
  d.bind("get_dock_autohide", cmd::get_dock_autohide);
  d.bind("set_dock_autohide", cmd::set_dock_autohide);
  d.bind("get_dock_to_resolve", cmd::get_dock_to_resolve);
  d.bind("set_dock_to_resolve", cmd::set_dock_to_resolve);
  d.bind("get_onboarding_done", cmd::get_onboarding_done);
  d.bind("set_onboarding_done", cmd::set_onboarding_done);
  d.bind("get_center_on_screen", cmd::get_center_on_screen);
  d.bind("set_center_on_screen", cmd::set_center_on_screen);
  d.bind("get_telemetry_enabled", cmd::get_telemetry_enabled);
  d.bind("set_telemetry_enabled", cmd::set_telemetry_enabled);
  d.bind("get_delay", cmd::get_delay);
  d.bind("set_delay", cmd::set_delay);
  d.bind("get_current_shortcut", cmd::get_current_shortcut);
  d.bind("reset_dock_calibration", cmd::reset_dock_calibration);
  d.bind("remember_window_size", cmd::remember_window_size);
  // Needs the state for launch_background, which starts the post of the report.
  d.bind("report_error", state, cmd::report_error);
  d.bind("open_url", cmd::open_url);

  // The desktop: start at login, the clipboard, the file manager.
  d.bind("get_autostart", cmd::get_autostart);
  d.bind("set_autostart", cmd::set_autostart);
  d.bind("app_location_issue", cmd::app_location_issue);
  d.bind("clipboard_files", cmd::clipboard_files);
  d.bind("clip_text", cmd::clip_text);
  d.bind("reveal_in_explorer", state, cmd::reveal_in_explorer);
  d.bind("open_folder", cmd::open_folder);
  d.bind("open_logs", cmd::open_logs);
  d.bind("capture_window", cmd::capture_window);
  d.bind("people_live", cmd::people_live);
  d.bind("apply_pending_changes", cmd::apply_pending_changes);

  // Windows, the quick panel, the docked strip, shortcuts, the drag out of a window.
  d.bind("show_at_mouse", state, cmd::show_at_mouse);
  d.bind("quick_hide", state, cmd::quick_hide);
  d.bind("quick_expand", state, cmd::quick_expand);
  d.bind("quick_is_front", cmd::quick_is_front);
  d.bind("get_work_area", cmd::get_work_area);
  d.bind("cursor_in_window", cmd::cursor_in_window);
  d.bind("set_window_transparent", cmd::set_window_transparent);
  // Takes the state because its first call starts named_copies_check, guarded by
  // named_copies_started.
  d.bind("set_tray_lang", state, cmd::set_tray_lang);
  d.bind("get_dock_edge", cmd::get_dock_edge);
  d.bind("set_dock_edge", cmd::set_dock_edge);
  d.bind("set_dock_mode", cmd::set_dock_mode);
  // Changing a shortcut registers both again and replaces the failure list in state.hotkeys, the
  // one hotkey_failures reports; reading the stored text back needs no state.
  d.bind("update_shortcut", state, cmd::update_shortcut);
  d.bind("update_quick_shortcut", state, cmd::update_quick_shortcut);
  d.bind("get_quick_shortcut", cmd::get_quick_shortcut);
  d.bind("hotkey_failures", state, cmd::hotkey_failures);
  // These three drive the one handshake in state.drag. The prepare has to come first: a confirm
  // counts only while a drag is pending.
  d.bind("confirm_drag", state, cmd::confirm_drag);
  d.bind("cancel_drag", state, cmd::cancel_drag);
  d.bind("prepare_drag_sequence", state, cmd::prepare_drag_sequence);
}

}  // namespace zv
