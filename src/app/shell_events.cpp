/*
 * Turns tray and window events into actions on the program. Tray clicks and menu items show the
 * main window or start the quit; close requests are decided by close_action and then carried out
 * here; file drags are passed to the pages as "zv-drop" events. The drag flags in AppState link
 * the separate hover, drop and cancel events into one sequence.
 */
#include "app/shell_events.h"

#include "core/events.h"
#include "app/app_state.h"
#include "app/quit_reopen.h"
#include "app/window_show.h"
#include "records/json.h"
#include "records/window_replies.h"

namespace zv {

namespace {

json::Value drop_payload(const char* kind, const std::vector<std::string>& paths) {
  return rec::to_value(WindowDropEvent{kind, paths});
}

}  // namespace

CloseAction close_action(std::string_view label, bool tray_host) {
  if (label.starts_with("subs_editor")) return CloseAction::close;
  if (label == "main" && !tray_host) return CloseAction::quit;
  return CloseAction::hide;
}

void tray_event_handler(AppState& state, platform::Shell& shell, const platform::TrayEvent& event) {
  using platform::TrayEventKind;
  if (event.kind == TrayEventKind::left_click) {
    if (auto main = shell.shell_window("main")) {
      // The reason is set before the show call, which works on the same show state.
      state.show.reason.store(placement::ShowReason::tray);
      show_at_mouse(state.show, *main, ShowAt::cursor);
    }
    return;
  }
  if (event.kind != TrayEventKind::menu_item) return;
  const std::string& id = event.item_id;
  if (id == "open" || id == "settings") {
    auto main = shell.shell_window("main");
    if (!main) return;
    const auto visible = main->is_visible();
    const bool shown = visible && *visible;
    // Focus is asked only of a window known to be visible. A failed query for either counts as no,
    // so the window is shown again rather than left behind others.
    const auto focused = shown ? main->is_focused() : Result<bool>(false);
    if (!(shown && focused && *focused)) {
      state.show.reason.store(placement::ShowReason::tray);
      show_at_mouse(state.show, *main, ShowAt::cursor);
    }
    // Sent after any show, and also when the window already had focus. Without a main window the
    // handler has returned by now and no page is told.
    if (id == "settings") emit_all("tray-settings", nullptr);
    return;
  }
  if (id == "quit") quit_program(state, shell);
}

void window_event_handler(AppState& state, platform::Shell& shell, platform::Window& window,
                          platform::WindowEvent& event) {
  using platform::WindowEventKind;
  switch (event.kind) {
    case WindowEventKind::close_requested:
      // The tray host is looked up at each close, so the main window hides or quits by what is
      // true at that moment.
      switch (close_action(window.label(), shell.has_tray_host())) {
        case CloseAction::close:
          // prevent_close is left untouched here, so the close is not refused.
          return;
        case CloseAction::hide:
          // A window that cannot hide stays shown; its close is refused all the same.
          if (auto* sw = dynamic_cast<platform::ShellWindow*>(&window)) (void)sw->hide();
          event.prevent_close = true;
          return;
        case CloseAction::quit:
          // The windows stay built until the process ends; the quit hides them.
          event.prevent_close = true;
          quit_program(state, shell);
          return;
      }
      return;
    case WindowEventKind::drop_hovered: {
      // A hover with no paths, or one during the program's own outgoing drag, is not reported.
      // Storing false for it also silences the drop or cancel that follows.
      const bool report = !event.paths.empty() && !state.drag.drag_out_active.load();
      state.drag.drop_hover_active.store(report);
      if (report) emit_all("zv-drop", drop_payload("hover", event.paths));
      return;
    }
    case WindowEventKind::drop_dropped:
      // The exchange clears the flag as it reads it, so a reported hover is ended once, by a drop
      // or a cancel, and a drop without a reported hover stays silent.
      if (state.drag.drop_hover_active.exchange(false)) emit_all("zv-drop", drop_payload("drop", event.paths));
      return;
    case WindowEventKind::drop_cancelled:
      if (state.drag.drop_hover_active.exchange(false)) emit_all("zv-drop", drop_payload("cancel", {}));
      return;
    case WindowEventKind::other:
      return;
  }
}

}  // namespace zv
