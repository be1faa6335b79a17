#include "app/window_commands.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "app/drag.h"
#include "app/hotkeys.h"
#include "core/panic.h"
#include "core/settings_store.h"
#include "app/window_show.h"
#include "platform/shell.h"

namespace zv {

namespace {

std::mutex& named_copies_mutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& named_copies_check() {
  static std::function<void()> check;
  return check;
}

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

}  // namespace

void set_named_copies_check(std::function<void()> check) {
  std::lock_guard lock(named_copies_mutex());
  named_copies_check() = std::move(check);
}

}  // namespace zv

namespace zv::commands {

namespace {

platform::Shell* shell_of(Context& ctx) { return dynamic_cast<platform::Shell*>(ctx.app.windows); }

std::shared_ptr<platform::ShellWindow> calling_window(Context& ctx) {
  return std::dynamic_pointer_cast<platform::ShellWindow>(ctx.window);
}

Result<json::Value> status_reply(Status s) {
  if (!s) return error(s.error());
  return reply::nothing();
}

}  // namespace

void register_window_commands(Dispatcher& d) {
  d.bind_sync("show_at_mouse", ([](Context& ctx, const CallArgs& a) {
                if (auto w = calling_window(ctx)) show_at_mouse(*w, a.opt<bool>("center").value_or(false) ? 1 : 0);
                return reply::nothing();
              }));
  d.bind_sync("quick_hide", ([](Context& ctx, const CallArgs&) {
                platform::Shell* shell = shell_of(ctx);
                if (!shell) return reply::nothing();
                // A panel that will not hide stays; the page has nothing to do about it.
                if (auto quick = shell->shell_window("quick")) (void)quick->hide();
                auto main = shell->shell_window("main");
                const auto visible = main ? main->is_visible() : Result<bool>(false);
                const bool main_visible = visible && *visible;
                // After the hide has reached the desktop.
                shell->post_to_main([shell, main_visible] { yield_focus_to_app(*shell, main_visible); });
                return reply::nothing();
              }));
  d.bind_sync("quick_expand", ([](Context& ctx, const CallArgs&) {
                saved_app_pid().store(0);
                saved_app_window().store(0);
                platform::Shell* shell = shell_of(ctx);
                if (!shell) return reply::nothing();
                // A panel that will not hide stays; the page has nothing to do about it.
                if (auto quick = shell->shell_window("quick")) (void)quick->hide();
                if (auto main = shell->shell_window("main")) show_at_mouse(*main, 2);
                return reply::nothing();
              }));
  d.bind_sync("quick_is_front", ([](Context& ctx, const CallArgs&) {
                platform::Shell* shell = shell_of(ctx);
                auto quick = shell ? shell->shell_window("quick") : nullptr;
                const auto focused = quick ? quick->is_focused() : Result<bool>(false);
                return reply::boolean(focused && *focused);
              }));
  d.bind_sync("get_work_area", ([](Context& ctx, const CallArgs&) {
                auto w = calling_window(ctx);
                const auto m = w ? w->monitor_rect() : std::nullopt;
                if (!m) return reply::work_area(0, 0, 1920, 1080);
                return reply::work_area(static_cast<std::int32_t>(m->x_px), static_cast<std::int32_t>(m->y_px),
                                        static_cast<std::int32_t>(m->width_px), static_cast<std::int32_t>(m->height_px));
              }));
  d.bind_sync("get_dock_edge", ([](Context&, const CallArgs&) { return reply::text(load_config().dock_edge); }));
  d.bind_sync("set_dock_edge", ([](Context&, const CallArgs& a) {
                const std::string edge = a.text("edge") == "bottom" ? "bottom" : "left";
                update_config([&](Config& c) { c.dock_edge = edge; });
                return reply::nothing();
              }));
  d.bind_sync("set_dock_mode", ([](Context&, const CallArgs& a) {
                const bool on = a.flag("enabled");
                update_config([&](Config& c) { c.dock_mode = on; });
                return reply::nothing();
              }));
  d.bind_sync("set_tray_lang", ([](Context& ctx, const CallArgs& a) {
                static std::atomic<bool> copies_started{false};
                if (!copies_started.exchange(true)) {
                  std::function<void()> check;
                  {
                    std::lock_guard lock(named_copies_mutex());
                    check = named_copies_check();
                  }
                  if (check) std::thread([check] { run_guarded("check_named_copies", check); }).detach();
                }
                const bool english = a.text("lang") == "en";
                std::vector<platform::TrayMenuItem> items;
                for (const auto& t : kTrayTitles) items.push_back({t.id, english ? t.english : t.russian});
                if (platform::Shell* shell = shell_of(ctx)) shell->set_tray_titles(items);
                return reply::nothing();
              }));
  // Transparency is fixed when the window is built on this desktop.
  d.bind_sync("set_window_transparent", ([](Context&, const CallArgs&) { return reply::nothing(); }));

  d.bind_sync("update_shortcut", ([](Context& ctx, const CallArgs& a) -> Result<json::Value> {
                platform::Shell* shell = shell_of(ctx);
                if (!shell) return reply::nothing();
                return status_reply(update_shortcut(*shell, a.text("shortcutStr")));
              }));
  d.bind_sync("update_quick_shortcut", ([](Context& ctx, const CallArgs& a) -> Result<json::Value> {
                platform::Shell* shell = shell_of(ctx);
                if (!shell) return reply::nothing();
                return status_reply(update_quick_shortcut(*shell, a.text("shortcutStr")));
              }));
  d.bind_sync("get_quick_shortcut", ([](Context&, const CallArgs&) { return reply::text(load_config().quick_shortcut); }));
  d.bind_sync("hotkey_failures", ([](Context&, const CallArgs&) { return reply::hotkey_failures(hotkey_failures()); }));
  d.bind_sync("cursor_in_window", ([](Context& ctx, const CallArgs&) {
                auto w = calling_window(ctx);
                return reply::opt_cursor(w ? cursor_in_window(*w) : std::nullopt);
              }));

  d.bind_sync("confirm_drag", ([](Context&, const CallArgs&) {
                drag_handshake().confirm();
                return reply::nothing();
              }));
  d.bind_sync("cancel_drag", ([](Context&, const CallArgs&) {
                drag_handshake().cancel();
                return reply::nothing();
              }));
  d.bind_sync("prepare_drag_sequence", ([](Context& ctx, const CallArgs& a) {
                platform::Shell* shell = shell_of(ctx);
                if (!shell) return reply::nothing();
                DragRequest request{a.text("path"), a.opt<double>("cropStart"), a.opt<double>("cropDuration"),
                                    a.opt<std::string>("targetName")};
                prepare_drag_sequence(*shell, calling_window(ctx), request);
                return reply::nothing();
              }));
}

}  // namespace zv::commands
