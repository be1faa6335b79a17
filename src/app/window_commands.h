/*
 * Declares command handlers that share one shape: context and arguments in, a JSON value or an
 * error out. Handlers that read or change the state of the run take AppState first; the others
 * manage with the context, the stored settings or a fixed reply.
 */
#pragma once
// The bodies of the window commands: the windows, the quick panel, the docked strip, the global
// shortcuts and the drag handshake. Bound by register_app_commands (app/commands.h).

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

namespace zv {
// A forward declaration is enough, as the signatures only take references.
struct AppState;
}

namespace zv::cmd {

Result<json::Value> show_at_mouse(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> quick_hide(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> quick_expand(AppState&, commands::Context&, const commands::CallArgs&);
// False also when the panel does not exist or its focus cannot be read.
Result<json::Value> quick_is_front(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_work_area(commands::Context&, const commands::CallArgs&);
Result<json::Value> cursor_in_window(commands::Context&, const commands::CallArgs&);
// Accepts the call and changes nothing, so a page may send it on this desktop too.
Result<json::Value> set_window_transparent(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_tray_lang(AppState&, commands::Context&, const commands::CallArgs&);
// Reads the config on each call rather than a cached copy held here.
Result<json::Value> get_dock_edge(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_dock_edge(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_dock_mode(commands::Context&, const commands::CallArgs&);
Result<json::Value> update_shortcut(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> update_quick_shortcut(AppState&, commands::Context&, const commands::CallArgs&);
// Reports the shortcut from the settings, which says nothing about whether it is registered.
Result<json::Value> get_quick_shortcut(commands::Context&, const commands::CallArgs&);
Result<json::Value> hotkey_failures(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> confirm_drag(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> cancel_drag(AppState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> prepare_drag_sequence(AppState&, commands::Context&, const commands::CallArgs&);

}  // namespace zv::cmd
