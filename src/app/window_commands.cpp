/*
 * Translates calls from the pages into work on the windows, the settings, the hotkeys and the drag
 * state. A body reads its arguments, finds the shell or the calling window through the context,
 * passes the work on and wraps the outcome as a JSON reply. A missing shell or window is not an
 * error: the reply is then empty or a default value. Lasting choices go through the config or the
 * language file, while the state of the current run sits in AppState.
 */
#include "app/window_commands.h"

#include <thread>

#include "app/app_state.h"
#include "app/drag.h"
#include "app/hotkeys.h"
#include "app/ui_language.h"
#include "app/window_show.h"
#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "core/data_dirs.h"
#include "core/panic.h"
#include "core/settings_store.h"
#include "platform/shell.h"

namespace zv::cmd {

using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

namespace {

// The id stays the same in both languages; only the text shown beside it changes.
struct TrayTitle {
  const char* id;
  const char* russian;
  const char* english;
};

constexpr TrayTitle kTrayTitles[] = {
    {"open", "Открыть Zelvo Studio", "Open Zelvo Studio"},
    {"settings", "Настройки", "Settings"},
    {"quit", "Выйти", "Quit"},
};

// Null when the context has no app, or when its window host is not a platform::Shell, so callers
// test the result before use.
platform::Shell* shell_of(Context& ctx) { return ctx.app ? dynamic_cast<platform::Shell*>(ctx.app->windows) : nullptr; }

// The result shares ownership, so the window object lives at least as long as the command that
// uses it. Null when the call came without a window or from another kind of window.
std::shared_ptr<platform::ShellWindow> calling_window(Context& ctx) {
  return std::dynamic_pointer_cast<platform::ShellWindow>(ctx.window);
}

// Lets the error of a Status reach the page unchanged; success carries no value and becomes the
// empty reply.
Result<json::Value> status_reply(Status s) {
  if (!s) return error(s.error());
  return reply::nothing();
}

}  // namespace

// ---------------------------------------------------------------- windows and the quick panel

Result<json::Value> show_at_mouse(AppState& state, Context& ctx, const CallArgs& a) {
  // A call without "center" counts as false and places the window at the cursor.
  const ShowAt at = a.opt<bool>("center").value_or(false) ? ShowAt::centre : ShowAt::cursor;
  // The zv:: prefix names the function from app/window_show.h, not this command of the same name.
  if (auto w = calling_window(ctx)) zv::show_at_mouse(state.show, *w, at);
  return reply::nothing();
}

Result<json::Value> quick_hide(AppState& state, Context& ctx, const CallArgs&) {
  platform::Shell* shell = shell_of(ctx);
  if (!shell) return reply::nothing();
  // The panel is hidden before the focus is given away; the rest runs even when there is no panel.
  if (auto quick = shell->shell_window("quick")) (void)quick->hide();  // a window that will not hide stays up
  auto main = shell->shell_window("main");
  const auto visible = main ? main->is_visible() : Result<bool>(false);
  // A missing main window or a failed query counts as not visible, which allows yield_focus_to_app
  // to hide the whole program.
  const bool main_visible = visible && *visible;
  // After the hide has reached the desktop.
  shell->post_to_main([&state, shell, main_visible] { yield_focus_to_app(state.show, *shell, main_visible); });
  // The reply does not wait for the posted task. That task holds a reference to the state and a
  // plain pointer to the shell, so both must outlive it.
  return reply::nothing();
}

Result<json::Value> quick_expand(AppState& state, Context& ctx, const CallArgs&) {
  // Both cells are cleared, because yield_focus_to_app accepts a process or a window alone. The
  // main window is about to take the keyboard, so a later yield must not hand it to the
  // application remembered earlier. This happens before the shell check and so holds without a
  // shell as well.
  state.show.saved_app_pid.store(0);
  state.show.saved_app_window.store(0);
  platform::Shell* shell = shell_of(ctx);
  if (!shell) return reply::nothing();
  if (auto quick = shell->shell_window("quick")) (void)quick->hide();  // the main window comes up either way
  if (auto main = shell->shell_window("main")) zv::show_at_mouse(state.show, *main, ShowAt::cursor);
  return reply::nothing();
}

Result<json::Value> quick_is_front(Context& ctx, const CallArgs&) {
  platform::Shell* shell = shell_of(ctx);
  auto quick = shell ? shell->shell_window("quick") : nullptr;
  const auto focused = quick ? quick->is_focused() : Result<bool>(false);
  return reply::boolean(focused && *focused);
}

Result<json::Value> get_work_area(Context& ctx, const CallArgs&) {
  auto w = calling_window(ctx);
  const auto m = w ? w->monitor_rect() : std::nullopt;
  // With no window or no monitor the page still gets a usable rectangle, 1920 by 1080 at the
  // origin.
  if (!m) return reply::work_area(0, 0, 1920, 1080);
  // These are the monitor's own pixels, not divided by the scale factor as in
  // app/window_placement.cpp.
  return reply::work_area(static_cast<std::int32_t>(m->x_px), static_cast<std::int32_t>(m->y_px),
                          static_cast<std::int32_t>(m->width_px), static_cast<std::int32_t>(m->height_px));
}

Result<json::Value> cursor_in_window(Context& ctx, const CallArgs&) {
  auto w = calling_window(ctx);
  return reply::opt_cursor(w ? zv::cursor_in_window(*w) : std::nullopt);
}

// Transparency is fixed when the window is built on this desktop.
Result<json::Value> set_window_transparent(Context&, const CallArgs&) { return reply::nothing(); }

Result<json::Value> set_tray_lang(AppState& state, Context& ctx, const CallArgs& a) {
  // Only the call that flips the flag from false can start the check, even if two calls arrive
  // together. The flag flips also when there is no check to run.
  if (!state.named_copies_started.exchange(true) && state.named_copies_check) {
    // The thread is detached and nothing waits for it, so it carries its own copy of the function
    // instead of reading it from the state.
    std::thread([check = state.named_copies_check] { run_guarded("check_named_copies", check); }).detach();
  }
  // Any word other than "en" selects Russian, the same rule the stored file follows.
  const bool english = a.text("lang") == "en";
  // Without a data folder the choice is not stored, but the tray titles below still change.
  if (const auto dir = app_data_dir()) store_ui_language(*dir, english ? UiLanguage::english : UiLanguage::russian);
  std::vector<platform::TrayMenuItem> items;
  for (const auto& t : kTrayTitles) items.push_back({t.id, english ? t.english : t.russian});
  if (platform::Shell* shell = shell_of(ctx)) shell->set_tray_titles(items);
  return reply::nothing();
}

// ---------------------------------------------------------------- the docked strip

Result<json::Value> get_dock_edge(Context&, const CallArgs&) { return reply::text(load_config().dock_edge); }

Result<json::Value> set_dock_edge(Context&, const CallArgs& a) {
  // Only two values can be written from here: "top" or an empty word, for example, is stored as
  // "left".
  const std::string edge = a.text("edge") == "bottom" ? "bottom" : "left";
  update_config([&](Config& c) { c.dock_edge = edge; });
  return reply::nothing();
}

Result<json::Value> set_dock_mode(Context&, const CallArgs& a) {
  const bool on = a.flag("enabled");
  update_config([&](Config& c) { c.dock_mode = on; });
  return reply::nothing();
}

// ---------------------------------------------------------------- global shortcuts

Result<json::Value> update_shortcut(AppState& state, Context& ctx, const CallArgs& a) {
  platform::Shell* shell = shell_of(ctx);
  // Without a shell the shortcut text is not looked at, and the reply is the empty one.
  if (!shell) return reply::nothing();
  return status_reply(zv::update_shortcut(state, *shell, a.text("shortcutStr")));
}

Result<json::Value> update_quick_shortcut(AppState& state, Context& ctx, const CallArgs& a) {
  platform::Shell* shell = shell_of(ctx);
  if (!shell) return reply::nothing();
  return status_reply(zv::update_quick_shortcut(state, *shell, a.text("shortcutStr")));
}

Result<json::Value> get_quick_shortcut(Context&, const CallArgs&) { return reply::text(load_config().quick_shortcut); }

Result<json::Value> hotkey_failures(AppState& state, Context&, const CallArgs&) {
  return reply::hotkey_failures(state.hotkeys.failures());
}

// ---------------------------------------------------------------- the drag out of a window

Result<json::Value> confirm_drag(AppState& state, Context&, const CallArgs&) {
  // window_focus_changed reads this same handshake and leaves the main window in place while it is
  // not idle.
  state.drag.handshake.confirm();
  return reply::nothing();
}

Result<json::Value> cancel_drag(AppState& state, Context&, const CallArgs&) {
  state.drag.handshake.cancel();
  return reply::nothing();
}

Result<json::Value> prepare_drag_sequence(AppState& state, Context& ctx, const CallArgs& a) {
  platform::Shell* shell = shell_of(ctx);
  if (!shell) return reply::nothing();
  // The crop values and the target name stay optional, so a crop start of 0 remains different from
  // none given.
  DragRequest request{a.text("path"), a.opt<double>("cropStart"), a.opt<double>("cropDuration"),
                      a.opt<std::string>("targetName")};
  zv::prepare_drag_sequence(state.drag, *shell, calling_window(ctx), request);
  return reply::nothing();
}

}  // namespace zv::cmd
