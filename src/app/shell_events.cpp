#include "app/shell_events.h"

#include <thread>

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

void tray_event_handler(AppState& state, platform::Shell& shell, const platform::TrayEvent& event) {
  using platform::TrayEventKind;
  if (event.kind == TrayEventKind::left_click) {
    if (auto main = shell.shell_window("main")) {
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
    const auto focused = shown ? main->is_focused() : Result<bool>(false);
    if (!(shown && focused && *focused)) {
      state.show.reason.store(placement::ShowReason::tray);
      show_at_mouse(state.show, *main, ShowAt::cursor);
    }
    if (id == "settings") emit_all("tray-settings", nullptr);
    return;
  }
  if (id == "quit") {
    for (const auto& w : shell.windows()) (void)w->hide();  // the quit goes on whatever a window says
    shell.remove_tray();
    std::thread([&shell] { quit_thread(shell); }).detach();
  }
}

void window_event_handler(AppState& state, platform::Shell&, platform::Window& window, platform::WindowEvent& event) {
  using platform::WindowEventKind;
  switch (event.kind) {
    case WindowEventKind::close_requested: {
      const std::string label = window.label();
      if (label.rfind("subs_editor", 0) == 0) return;  // the subtitle editor really closes
      // A window that cannot hide stays shown; its close is refused all the same.
      if (auto* sw = dynamic_cast<platform::ShellWindow*>(&window)) (void)sw->hide();
      event.prevent_close = true;
      return;
    }
    case WindowEventKind::drop_hovered: {
      const bool report = !event.paths.empty() && !state.drag.drag_out_active.load();
      state.drag.drop_hover_active.store(report);
      if (report) emit_all("zv-drop", drop_payload("hover", event.paths));
      return;
    }
    case WindowEventKind::drop_dropped:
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
