/*
 * Runs the GTK main loop and connects the windows, their pages, the tray and the program's
 * handlers. GtkShell::run sets the program name, starts GTK, builds the shared web context, the
 * windows and the tray, calls setup and then blocks in the loop. Page messages arrive through
 * page_message and are answered through a PageReply; events go the other way through deliver,
 * which runs a script in the pages. The window list is shared between threads behind a mutex,
 * while tray, hotkeys, focus observer and dialog folders are touched only on the main thread.
 */
#include "platform/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is zv::Status

#include "platform/gtk/accelerator.h"
#include "platform/gtk/automation.h"
#include "platform/gtk/file_dialog.h"
#include "platform/gtk/file_drag.h"
#include "platform/gtk/keybinder_registry.h"
#include "platform/gtk/x11_desktop.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/page_requests.h"
#include "platform/gtk/schemes.h"
#include "platform/gtk/tray.h"
#include "records/text.h"
#include "platform/main_thread.h"

namespace zv::platform {
namespace gtk {
namespace {

// The program's name as the desktop knows it ("Zelvo Studio" -> "zelvo-studio"): the X window
// class, WebKit's default data folder and the tray's id.
std::string program_name(const std::string& app_name) {
  // Each run of other characters becomes one dash, and dashes at either end are dropped: "(My) App
  // 2!" gives "my-app-2". Bytes outside ASCII count as separators, so a name without an ASCII
  // letter or digit falls back to "app".
  std::string out;
  for (const char c : app_name) {
    if (g_ascii_isalnum(c)) out += ascii_lower(c);
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "app" : out;
}

// Handed to set_main_thread_runner as the way onto the GTK loop. The task is boxed because GLib
// carries only a pointer; the destroy callback frees the box once the source is removed.
void run_queued(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // g_idle_add is safe from any thread and wakes the main loop; default priority keeps posted
  // work ahead of redraws, as g_main_context_invoke would.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Makes the source run once; the box is deleted after this, not inside the task.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace

// Private base WindowHost is how windows call back into the shell: each one gets a reference to
// this object, so the shell has to outlive its windows.
class GtkShell final : public Shell, private WindowHost {
 public:
  Result<int> run(const ShellConfig& config, ShellHandlers handlers) override;
  void post_to_main(std::function<void()> task) override { post_to_main_thread(std::move(task)); }
  std::vector<std::shared_ptr<ShellWindow>> windows() override;
  std::shared_ptr<ShellWindow> shell_window(std::string_view label) override;
  std::shared_ptr<Window> window(std::string_view label) override { return shell_window(label); }
  void set_tray_icon(std::string_view png_bytes) override;
  void remove_tray() override;
  void set_tray_titles(const std::vector<TrayMenuItem>& items) override;
  bool has_tray_host() override { return tray_ && tray_->host_present(); }
  void deliver(std::string_view target, std::string_view event, const json::Value& payload) override;
  FrontApp frontmost_app() override;
  bool activate_app(const FrontApp& app) override { return x11_activate(app); }
  bool app_is_active() override;
  void hide_app() override;
  void set_focus_observer(std::function<void(ShellWindow&, bool)> observer) override { focus_observer_ = std::move(observer); }
  HotkeyRegistry* hotkeys() override;
  Status start_file_drag(ShellWindow& window, const std::vector<std::string>& paths, std::string_view png,
                         DragDone done) override;

 private:
  void window_focus(GtkShellWindow& window, bool focused) override;
  void window_event(GtkShellWindow& window, WindowEvent& event) override;
  void page_message(GtkShellWindow& window, const std::string& message_json, PageReply reply) override;
  void window_destroyed(GtkShellWindow& window) override;
  // Shared by the quit key and the termination signals. It only tells the handler; it does not end
  // the main loop itself.
  void quit_requested() override {
    if (handlers_.quit) handlers_.quit();
  }
  void shell_request(GtkShellWindow& window, const PageRequest& request, const PageReply& reply);
  std::vector<std::shared_ptr<GtkShellWindow>> window_list() const;
  WebKitWebContext* make_context();

  // Both are filled at the start of run(), before anything that can call back is created.
  ShellConfig config_;
  ShellHandlers handlers_;
  WebKitWebContext* context_ = nullptr;
  mutable std::mutex windows_mutex_;  // guards windows_ (read from any thread)
  // Holds the shell's reference to each window, dropped in window_destroyed.
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;
  std::unique_ptr<Tray> tray_;  // main thread only
  std::function<void(ShellWindow&, bool)> focus_observer_;  // main thread only
  std::unique_ptr<HotkeyRegistry> hotkeys_;                 // main thread only
  // Read when an open dialog starts and updated from its answer, so it lasts as long as the shell.
  DialogFolders dialog_folders_;                            // main thread only
};

// Collects the X ids of the program's own windows for the lookup. A window that is not realized
// has no GdkWindow yet and is left out, as is one on a display other than X11.
FrontApp GtkShell::frontmost_app() {
  std::vector<std::uint64_t> own;
  for (const auto& w : window_list()) {
    GtkWindow* gw = w->gtk_window();
    GdkWindow* gdk_window = gw ? gtk_widget_get_window(GTK_WIDGET(gw)) : nullptr;
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) own.push_back(GDK_WINDOW_XID(gdk_window));
  }
  return x11_frontmost_app(own);
}

// Two tests are needed: `focused` is a Result, and a window that could not be asked counts as not
// focused.
bool GtkShell::app_is_active() {
  for (const auto& w : window_list()) {
    const auto focused = w->is_focused();
    if (focused && *focused) return true;
  }
  return false;
}

// Works on a copy of the list and touches only windows that are visible at the moment.
void GtkShell::hide_app() {
  for (const auto& w : window_list()) {
    if (GtkWindow* gw = w->gtk_window(); gw && gtk_widget_get_visible(GTK_WIDGET(gw))) gtk_widget_hide(GTK_WIDGET(gw));
  }
}

// Built on first use and kept. The caller gets a borrowed pointer that stays valid while the shell
// exists.
HotkeyRegistry* GtkShell::hotkeys() {
  if (!hotkeys_) hotkeys_ = make_keybinder_registry([](const std::string& text) { return gtk_accelerator(text); });
  return hotkeys_.get();
}

Status GtkShell::start_file_drag(ShellWindow& window, const std::vector<std::string>& paths, std::string_view png,
                                 DragDone done) {
  // A window of another class gives null here and ends in the same error as one already destroyed.
  // The source is the toplevel, not the web view.
  auto* w = dynamic_cast<GtkShellWindow*>(&window);
  GtkWindow* gw = w ? w->gtk_window() : nullptr;
  if (gw == nullptr) return error("the window is gone");
  return begin_file_drag(GTK_WIDGET(gw), paths, png, std::move(done));
}

// Gaining focus is reported at once, losing it 150 ms later. The timer does not check the focus
// again itself; the delay lets an observer that asks app_is_active see where the focus settled.
void GtkShell::window_focus(GtkShellWindow& window, bool focused) {
  if (!focus_observer_) return;
  if (focused) return focus_observer_(window, true);
  // The keyboard may only be moving to another window of the program: look again a moment later.
  auto self = window.shared_from_this();
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 150,
      [](gpointer p) -> gboolean {
        // The pair's shared_ptr keeps the window object alive until the timer fires, even if its
        // GTK window is destroyed meanwhile. The observer is tested again because it may have been
        // cleared in between.
        auto* pair = static_cast<std::pair<GtkShell*, std::shared_ptr<GtkShellWindow>>*>(p);
        if (pair->first->focus_observer_) pair->first->focus_observer_(*pair->second, false);
        return G_SOURCE_REMOVE;
      },
      new std::pair<GtkShell*, std::shared_ptr<GtkShellWindow>>(this, self),
      [](gpointer p) { delete static_cast<std::pair<GtkShell*, std::shared_ptr<GtkShellWindow>>*>(p); });
}

// Without a data folder WebKit picks its defaults; otherwise data goes to the folder and the cache
// to "cache" below it. The schemes are registered here, before any window can load a page.
WebKitWebContext* GtkShell::make_context() {
  WebKitWebContext* context = nullptr;
  if (config_.web_data_dir.empty()) {
    context = webkit_web_context_new();
  } else {
    const std::string data = config_.web_data_dir;
    const std::string cache = config_.web_data_dir + "/cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager.
    g_object_unref(manager);
  }
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_schemes(context, config_.content_security_policy);
  if (config_.automation) {
    // Gives the test driver the window labelled "main", or the first in the list when there is
    // none, and null when no window is left.
    allow_automation(context, config_.app_name, config_.version, [this]() -> WebKitWebView* {
      auto main = shell_window("main");
      if (!main) {
        const auto all = window_list();
        if (all.empty()) return nullptr;
        main = all.front();
      }
      // Valid because windows_, the source of both lookups, holds only GtkShellWindow objects.
      auto* w = static_cast<GtkShellWindow*>(main.get());
      (void)w->show();  // the driver gets the view either way and reports what it cannot reach
      return w->web_view();
    });
  }
  return context;
}

// The order matters. The program name must be set before GTK starts, as the X window class is
// taken from it, and the main-thread runner must be in place before anything posts work. Without a
// display the call returns an error before any window or tray exists.
Result<int> GtkShell::run(const ShellConfig& config, ShellHandlers handlers) {
  config_ = config;
  handlers_ = std::move(handlers);
  const std::string name = program_name(config_.app_name);
  g_set_prgname(name.c_str());
  g_set_application_name(config_.app_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return error(std::string(no_display_error));
  mark_main_thread();
  set_main_thread_runner(run_queued);
  // The system's requests to end go the way of the user's quit, on the main loop.
  for (const int signal : {SIGTERM, SIGINT}) {
    // g_unix_signal_add runs the callback from the main loop, so the quit handler may do ordinary
    // work rather than only what a raw signal handler allows. G_SOURCE_CONTINUE keeps it installed
    // for a second signal.
    g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<GtkShell*>(self)->quit_requested();
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  context_ = make_context();
  for (const auto& wc : config_.windows) {
    auto w = GtkShellWindow::create(wc, context_, config_.automation, *this);
    // The window is created before the lock is taken, so callbacks during its creation can still
    // use the list.
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(std::move(w));
  }
  // An empty menu means no tray at all; the tray methods then do nothing, since each tests tray_
  // first.
  if (!config_.tray_menu.empty()) {
    tray_ = std::make_unique<Tray>(name, config_.app_name, config_.tray_menu, [this](const TrayEvent& e) {
      if (handlers_.tray) handlers_.tray(e);
    });
  }
  // Windows and tray exist by now, so setup can look them up. Work it posts runs once gtk_main
  // starts.
  if (handlers_.setup) handlers_.setup();
  gtk_main();
  return 0;
}

// Returns a copy so that callers can work on windows without holding the mutex. Calling into a
// window under the lock could end in window_destroyed, which takes the same non-recursive mutex.
std::vector<std::shared_ptr<GtkShellWindow>> GtkShell::window_list() const {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

std::vector<std::shared_ptr<ShellWindow>> GtkShell::windows() {
  const auto all = window_list();
  return {all.begin(), all.end()};
}

// Returns null for an unknown label and the first match if two windows share one.
std::shared_ptr<ShellWindow> GtkShell::shell_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

void GtkShell::set_tray_icon(std::string_view png_bytes) {
  // The bytes are copied because the view may no longer be valid when the task runs.
  post_to_main_thread([this, png = std::string(png_bytes)] {
    // A tray without an icon still works through its menu; nothing to report to.
    if (tray_) (void)tray_->set_icon_png(png);
  });
}

void GtkShell::remove_tray() {
  // Goes through run_on_main_thread, unlike the other tray calls, which are only posted and return
  // at once.
  run_on_main_thread([this] {
    if (tray_) tray_->remove();
  });
}

void GtkShell::set_tray_titles(const std::vector<TrayMenuItem>& items) {
  post_to_main_thread([this, items] {
    if (tray_) tray_->set_titles(items);
  });
}

// Builds the script on the calling thread, so `payload` need not outlive the call, then posts it.
// Event "tick" with {"n":1} ends as window.__zvEmit("tick",{"n":1}); behind the test that the
// function exists. An empty target reaches every window; a label without a match reaches none.
void GtkShell::deliver(std::string_view target, std::string_view event, const json::Value& payload) {
  // The page library defines __zvEmit; before it has loaded, the event is lost, as any event of a
  // page that is not listening yet.
  std::string script = "window.__zvEmit&&window.__zvEmit(";
  json::append_json_string(script, event);
  script += ',';
  json::append_json_text(script, payload);
  script += ");";
  post_to_main_thread([this, label = std::string(target), script = std::move(script)] {
    for (const auto& w : window_list()) {
      if (label.empty() || w->label() == label) w->run_script(script);
    }
  });
}

void GtkShell::window_event(GtkShellWindow& window, WindowEvent& event) {
  if (handlers_.window) handlers_.window(window, event);
}

// The erase may drop the last reference and free the window, so WindowSignals::on_destroy makes
// this call as its final step.
void GtkShell::window_destroyed(GtkShellWindow& window) {
  std::lock_guard lock(windows_mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

// Every branch has to answer through `reply`, because the page is waiting for it. Text that does
// not parse is answered with the parser's error.
void GtkShell::page_message(GtkShellWindow& window, const std::string& message_json, PageReply reply) {
  auto request = parse_page_request(message_json);
  if (!request) return reply.fail(json::Value(request.error()));
  switch (request->kind) {
    case PageRequestKind::command:
      if (!handlers_.invoke) return reply.fail(json::Value(fmt::format("command {} not found", request->name)));
      // The handler receives the means to answer rather than returning a result, so a command may
      // finish after this function has returned. The shared_ptr keeps the window object alive for
      // it meanwhile.
      handlers_.invoke(std::move(request->name), std::move(request->args), window.shared_from_this(), reply.respond(),
                       reply.respond_text());
      return;
    case PageRequestKind::emit:
      // The empty target sends the event to all windows, the sender included. The success reply
      // says only that delivery was queued, not that a page handled it.
      deliver("", request->name, request->args);
      return reply.succeed(nullptr);
    case PageRequestKind::window: {
      auto result = run_window_request(window, request->name, request->args);
      if (!result) return reply.fail(json::Value(result.error()));
      return reply.succeed(*result);
    }
    case PageRequestKind::shell:
      return shell_request(window, *request, reply);
  }
}

void GtkShell::shell_request(GtkShellWindow& window, const PageRequest& request, const PageReply& reply) {
  if (request.name == "version") return reply.succeed(json::Value(config_.version));
  if (request.name == "openDialog") {
    auto options = dialog_options_from_json(request.args);
    if (!options) return reply.fail(json::Value(options.error()));
    // The dialog does not block, so the callback has its own copies of `reply` and `options`;
    // `request` is gone by the time it runs.
    open_file_dialog(window.gtk_window(), *options, dialog_folders_.start(*options, g_get_home_dir()),
                     [this, reply, options = *options](json::Value answer) {
                       // Remembered before the page is answered, so a dialog the page opens right
                       // after already starts in the new folder. A cancel arrives as null: the
                       // memory stays unchanged and the page gets null.
                       dialog_folders_.remember(options, answer);
                       reply.succeed(answer);
                     });
    return;
  }
  reply.fail(json::Value(fmt::format("unknown shell operation {}", request.name)));
}

}  // namespace gtk

std::unique_ptr<Shell> make_gtk_shell() { return std::make_unique<gtk::GtkShell>(); }

}  // namespace zv::platform
