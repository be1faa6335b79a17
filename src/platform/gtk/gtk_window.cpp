/*
 * Owns one GTK window with one web view and carries out the shell's window operations on it. build
 * sets up the window and view, connects the callbacks in WindowSignals and loads the page last;
 * those callbacks pass events and page messages to the WindowHost. Most public operations go
 * through on_main, which runs a body on the main thread and first checks that the window still
 * exists. Destroying the GTK window clears window_ and view_, after which the object may live on
 * but those operations return an error. Sizes and positions are set in logical units; monitor,
 * position and size queries multiply by the scale factor, except for the cursor position.
 */
#include "platform/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is zv::Status

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/gtk/drop_target.h"
#include "platform/gtk/navigation.h"
#include "platform/gtk/x11_desktop.h"
#include "platform/main_thread.h"

namespace zv::platform::gtk {

// The C callbacks GTK and WebKit need, each given the GtkShellWindow as a raw pointer. That
// pointer is valid only because on_destroy disconnects the handlers before the object can go away.
struct WindowSignals {
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user) {
    auto* self = static_cast<GtkShellWindow*>(user);
    WindowEvent e;
    e.kind = WindowEventKind::close_requested;
    self->host_.window_event(*self, e);
    // TRUE stops GTK from destroying the window. The handler decides by setting prevent_close on
    // the event; without that the close goes on to on_destroy.
    return e.prevent_close ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget* widget, gpointer user) {
    auto* self = static_cast<GtkShellWindow*>(user);
    g_signal_handlers_disconnect_by_data(widget, self);
    // The view and its content manager are separate objects that another reference could keep
    // alive past the window, so their handlers must not keep a pointer to `self`.
    if (self->view_ != nullptr) {
      g_signal_handlers_disconnect_by_data(self->view_, self);
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view_), self);
    }
    // Cleared before the host is told, so that whatever it calls on this window sees it as gone.
    // window_destroyed may free `self`, so nothing may follow it.
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->host_.window_destroyed(*self);
  }

  static gboolean on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer user) {
    static_cast<GtkShellWindow*>(user)->host_.quit_requested();
    // TRUE marks the key as handled, so it goes no further.
    return TRUE;
  }

  // Runs on every change of is-active, both ways; the shell delays the loss of focus, not this
  // handler.
  static void on_active(GObject* object, GParamSpec*, gpointer user) {
    auto* self = static_cast<GtkShellWindow*>(user);
    self->host_.window_focus(*self, gtk_window_is_active(GTK_WINDOW(object)) != FALSE);
  }

  // The page's web process is gone (a crash, its memory limit): the window would stay blank and
  // deaf for good. The page is loaded again and starts as after a launch; a page that keeps dying
  // right away is left blank rather than reloaded in a loop.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer user) {
    auto* self = static_cast<GtkShellWindow*>(user);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "сбой"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "превышен предел памяти"
                                                                           : "остановлен программой";
    // A steady clock, so that changing the system time cannot affect the restart limit.
    const auto now = std::chrono::steady_clock::now();
    if (!self->page_restarts_.allow(now)) {
      log_line(fmt::format("window: веб-процесс окна {} завершился ({}) снова сразу после перезагрузки, страница не "
                           "перезагружается",
                           self->config_.label, why));
      return;
    }
    log_line(fmt::format("window: веб-процесс окна {} завершился ({}), страница загружается заново", self->config_.label,
                         why));
    // Loads the configured start page, not the address the view was on when the process ended.
    const std::string uri = std::string(app_page_prefix) + self->config_.page;
    webkit_web_view_load_uri(view, uri.c_str());
  }

  // Accepts messages only while the view shows one of the program's own pages. It returns TRUE in
  // every case, which tells WebKit that the reply is being taken care of, even if the answer comes
  // later.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer user) {
    auto* self = static_cast<GtkShellWindow*>(user);
    PageReply answer(reply);
    const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (uri == nullptr || !is_app_page(uri)) {
      answer.fail(json::Value("the command channel is open only to the app's own pages"));
      return TRUE;
    }
    // The conversion gives null for a value JSON cannot express, such as undefined; that is passed
    // on as an empty string, because std::string must not be built from null.
    gchar* text = jsc_value_to_json(value, 0);
    const std::string message = text ? text : "";
    g_free(text);
    self->host_.page_message(*self, message, answer);
    return TRUE;
  }
};

// build runs only after a shared_ptr owns the object, since the callbacks it connects can lead to
// shared_from_this, which needs an owner.
std::shared_ptr<GtkShellWindow> GtkShellWindow::create(const WindowConfig& config, WebKitWebContext* context,
                                                       bool automation, WindowHost& host) {
  std::shared_ptr<GtkShellWindow> w(new GtkShellWindow(config, host));
  w->build(context, automation);
  return w;
}

void GtkShellWindow::build(WebKitWebContext* context, bool automation) {
  const WindowConfig& c = config_;
  // GTK itself holds the reference to a toplevel, so the plain pointer stays good until "destroy",
  // where on_destroy clears it.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, c.title.c_str());
  // GTK takes whole units, so fractions are rounded: 899.5 becomes 900.
  const int width = static_cast<int>(std::lround(c.width));
  const int height = static_cast<int>(std::lround(c.height));
  gtk_window_set_default_size(win, width, height);
  if (c.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(c.min_size->first));
    geometry.min_height = static_cast<int>(std::lround(c.min_size->second));
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, c.decorations);
  gtk_window_set_resizable(win, c.resizable);
  gtk_window_set_keep_above(win, c.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, c.skip_taskbar);
  gtk_window_set_focus_on_map(win, c.focus_on_show);
  // Focus stays possible even when focus_on_show is off: such a window does not take the keyboard
  // on appearing but can receive it later.
  gtk_window_set_accept_focus(win, TRUE);
  if (c.label == "quick") {
    // The floating panel: a utility window on every workspace, out of window cycling.
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_stick(win);
  }
  if (c.transparent) {
    // Without an RGBA visual (no compositing X server) the window stays opaque.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) gtk_widget_set_visual(window_, rgba);
    // Stops GTK from painting the theme's background, which would cover the transparency.
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name must match the detail in the signal name below and the handler name the pages post
  // to.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zv", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::zv", G_CALLBACK(WindowSignals::on_script_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Under the test driver the page's console goes to standard output, where the tests read it.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation);

  // The pages are the program's own: a sound plays when they say so, also after the file was
  // fetched (the click that asked for it is long over by then) and in the quick window's previews.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Context, content manager, policies and the automation flag can be given only at construction,
  // hence g_object_new with properties instead of setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, "website-policies", policies, "is-controlled-by-automation",
                                       automation, nullptr));
  // The view holds its own references to these three, so ours are released.
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  // The view paints an opaque background of its own, so it needs zero alpha as well as the
  // window's RGBA visual.
  if (c.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // GTK sizes a window that cannot be resized from its content and ignores the default size set
  // above.
  if (!c.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  guard_navigation(view_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(WindowSignals::on_web_process_terminated), this);
  if (c.file_drop) {
    // The handler captures a raw `this`; watch_drops keeps it until the view is destroyed.
    watch_drops(GTK_WIDGET(view_), [this](WindowEvent& e) { host_.window_event(*this, e); });
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  if (c.quit_key) {
    // An accelerator, so it works in any keyboard layout and before the page gets the key.
    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags{},
                            g_cclosure_new(G_CALLBACK(WindowSignals::on_quit_key), this, nullptr));
    gtk_window_add_accel_group(win, keys);
    // The window holds the group from here on.
    g_object_unref(keys);
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(WindowSignals::on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(WindowSignals::on_active), this);

  const std::string uri = std::string(app_page_prefix) + c.page;
  // Loading comes last, so the message handler, the navigation guard and the crash handler are in
  // place before the page can run.
  webkit_web_view_load_uri(view_, uri.c_str());
}

// Runs `body` on the main thread and hands back its result. The window check happens there, right
// before the body, so bodies may use window_ and view_ without testing them. Result and object are
// held by shared_ptr: if the wait is given up, a body still under way writes to live memory. For
// the same reason a body must capture its arguments by value, never by reference to the caller's
// locals.
template <class T, class Body>
Result<T> GtkShellWindow::on_main(Body body) const {
  auto self = shared_from_this();
  auto slot = std::make_shared<std::optional<Result<T>>>();
  const bool finished = run_on_main_thread([self, slot, body] {
    if (self->window_ == nullptr) slot->emplace(error("window is gone"));
    else slot->emplace(body());
  });
  if (!finished) return error("the main thread did not answer in time");
  // The slot is filled on both paths of the task, so it has a value whenever `finished` is true.
  return std::move(**slot);
}

GtkWindow* GtkShellWindow::gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

// Does not go through on_main, so it must be called on the main thread, as GtkShell::deliver does.
// The length is passed explicitly, and without a callback the script's result and errors are
// dropped.
void GtkShellWindow::run_script(const std::string& script) const {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

Status GtkShellWindow::set_page_zoom(double zoom) {
  // Checked before the hop to the main thread. isfinite also catches NaN, which would pass the
  // comparison.
  if (!std::isfinite(zoom) || zoom <= 0) return error("zoom must be a positive number");
  return on_main<void>([this, zoom]() -> Status {
    webkit_web_view_set_zoom_level(view_, zoom);
    return {};
  });
}

Status GtkShellWindow::set_logical_size(double width, double height) {
  // The limit applies before rounding: 0.6 is refused although it would round to 1, while 1.4 is
  // accepted and becomes 1.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) {
    return error("the size must be at least 1 by 1");
  }
  return on_main<void>([this, width, height]() -> Status {
    const int w = static_cast<int>(std::lround(width));
    const int h = static_cast<int>(std::lround(height));
    // A window the user cannot resize takes its size from the view's request.
    if (!config_.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    return {};
  });
}

namespace {

// The monitor showing the window, else the primary one, else the first; none without monitors.
GdkMonitor* monitor_of(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = nullptr;
  // A window that was never realized has no GdkWindow, so the later fallbacks decide.
  if (GdkWindow* gdk_window = gtk_widget_get_window(window)) monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

// Must run on the main thread with the window alive, which current_monitor ensures through
// on_main. GDK reports logical units, so 1920 by 1080 at scale 2 gives 3840 by 2160.
Result<MonitorInfo> GtkShellWindow::monitor_now() const {
  GdkMonitor* monitor = monitor_of(window_);
  if (monitor == nullptr) return error("no monitor");
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  return MonitorInfo{geometry.width * scale, geometry.height * scale, scale};
}

// As monitor_now, but with the position, which is scaled too: a monitor at x = 1920 with scale 2
// starts at 3840.
Result<MonitorRect> GtkShellWindow::monitor_rect_now() const {
  GdkMonitor* monitor = monitor_of(window_);
  if (monitor == nullptr) return error("no monitor");
  GdkRectangle g{};
  gdk_monitor_get_geometry(monitor, &g);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  return MonitorRect{g.x * scale, g.y * scale, g.width * scale, g.height * scale, scale};
}

// Folds a missing window, a timeout and a missing monitor into an empty optional; callers that
// need the reason have to use another call.
std::optional<MonitorRect> GtkShellWindow::monitor_rect() const {
  auto m = on_main<MonitorRect>([this] { return monitor_rect_now(); });
  if (!m) return std::nullopt;
  return *m;
}

Result<std::vector<MonitorRect>> GtkShellWindow::monitors() const {
  // Filled on the main thread (a Result of a vector built there trips g++ 12's heap warning).
  auto self = shared_from_this();
  auto list = std::make_shared<std::vector<MonitorRect>>();
  // Starts as true and is cleared only when the window is found, which tells a destroyed window
  // from a display without monitors; the latter returns an empty list.
  auto gone = std::make_shared<bool>(true);
  const bool finished = run_on_main_thread([self, list, gone] {
    if (self->window_ == nullptr) return;
    *gone = false;
    GdkDisplay* display = gtk_widget_get_display(self->window_);
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g{};
      gdk_monitor_get_geometry(m, &g);
      const double scale = gdk_monitor_get_scale_factor(m);
      list->push_back({g.x * scale, g.y * scale, g.width * scale, g.height * scale, scale});
    }
  });
  if (!finished) return error("the main thread did not answer in time");
  if (*gone) return error("window is gone");
  return std::move(*list);
}

std::optional<ScreenPoint> GtkShellWindow::cursor_position() const {
  auto p = on_main<ScreenPoint>([this]() -> Result<ScreenPoint> {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return error("no pointer");
    int x = 0;
    int y = 0;
    // The point stays in GDK's own units and is not multiplied by the scale, unlike the result of
    // inner_position.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return ScreenPoint{x, y};
  });
  if (!p) return std::nullopt;
  return *p;
}

// The position of the page area, not of the window frame, in physical pixels.
Result<PhysicalPoint> GtkShellWindow::inner_position() const {
  return on_main<PhysicalPoint>([this]() -> Result<PhysicalPoint> {
    const double scale = gtk_widget_get_scale_factor(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(view_));
    if (gdk_window == nullptr || !gtk_widget_get_mapped(window_)) {
      // Not on screen: where it will open.
      int x = 0;
      int y = 0;
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
      return PhysicalPoint{x * scale, y * scale};
    }
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    GtkAllocation a{};
    gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
    // A widget without its own GdkWindow shares its parent's, so the origin read above is the
    // parent's and the view's offset must be added. Origin (100, 50) with offset (0, 30) at scale
    // 2 gives (200, 160).
    if (!gtk_widget_get_has_window(GTK_WIDGET(view_))) {
      x += a.x;
      y += a.y;
    }
    return PhysicalPoint{x * scale, y * scale};
  });
}

Status GtkShellWindow::set_logical_position(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return error("the position must be finite");
  return on_main<void>([this, x, y]() -> Status {
    const int ix = static_cast<int>(std::lround(x));
    const int iy = static_cast<int>(std::lround(y));
    gtk_window_move(GTK_WINDOW(window_), ix, iy);
    // A window manager may choose its own place when a window is mapped, so the position is kept
    // and applied again after showing. A later call before that replaces it.
    if (!gtk_widget_get_mapped(window_)) pending_position_ = std::pair{ix, iy};
    return {};
  });
}

Status GtkShellWindow::set_min_logical_size(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) {
    return error("the size must be at least 1 by 1");
  }
  return on_main<void>([this, width, height]() -> Status {
    // These hints replace the ones set in build; the mask names only the minimum, so the zeros in
    // the other fields have no effect.
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(width));
    geometry.min_height = static_cast<int>(std::lround(height));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    return {};
  });
}

// With `floating` false the keep-above state is left as it is rather than switched off;
// set_floating is the call that can clear it.
Status GtkShellWindow::raise_to_front(bool floating) {
  return on_main<void>([this, floating]() -> Status {
    GtkWindow* win = GTK_WINDOW(window_);
    if (floating) gtk_window_set_keep_above(win, TRUE);
    // Showing comes first: it creates the GdkWindow the raise needs, and the pending position
    // takes effect only on a mapped window.
    gtk_widget_show(window_);
    apply_pending_position();
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
      gdk_window_raise(gdk_window);
      // A fresh server time keeps the window manager from treating the request as stale and
      // refusing the focus. It exists only on X11, hence the plain present on other displays.
      gtk_window_present_with_time(win, gdk_x11_get_server_time(gdk_window));
    } else {
      gtk_window_present(win);
    }
    return {};
  });
}

void GtkShellWindow::apply_pending_position() {
  if (!pending_position_) return;
  gtk_window_move(GTK_WINDOW(window_), pending_position_->first, pending_position_->second);
  // Cleared after one use; otherwise the next show would pull the window back from where the user
  // has moved it.
  pending_position_.reset();
}

void GtkShellWindow::set_floating(bool floating) {
  // Only a window already gone fails here, and it has no level left to keep.
  (void)on_main<void>([this, floating]() -> Status {
    // Turning floating off returns to the configured level, so a window set always on top stays
    // there.
    gtk_window_set_keep_above(GTK_WINDOW(window_), floating || config_.always_on_top);
    return {};
  });
}

void GtkShellWindow::send_back() {
  // As above: a window that is gone needs no lowering.
  (void)on_main<void>([this]() -> Status {
    // Changes only the stacking order: the window stays visible. Before it is realized there is
    // nothing to lower.
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) gdk_window_lower(gdk_window);
    return {};
  });
}

std::optional<MonitorInfo> GtkShellWindow::current_monitor() const {
  auto m = on_main<MonitorInfo>([this] { return monitor_now(); });
  if (!m) return std::nullopt;
  return *m;
}

Result<bool> GtkShellWindow::is_maximized() const {
  return on_main<bool>([this]() -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE; });
}

Result<bool> GtkShellWindow::is_visible() const {
  // Reads GTK's visible flag, which show and hide change; a window covered by others still counts
  // as visible.
  return on_main<bool>([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != FALSE; });
}

Result<bool> GtkShellWindow::is_focused() const {
  return on_main<bool>([this]() -> Result<bool> {
    if (gtk_window_is_active(GTK_WINDOW(window_))) return true;
    // A global shortcut's key grab makes GTK see the focus go away while the X focus stays here.
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    // The mapped test comes before the X query, so a hidden window is not asked about. On other
    // displays GTK's own answer is final.
    return gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window) && gtk_widget_get_mapped(window_) &&
           x11_focus_within(GDK_WINDOW_XID(gdk_window));
  });
}

Result<double> GtkShellWindow::scale_factor() const {
  return on_main<double>([this]() -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(window_)); });
}

// Measures the view rather than the window, to go with inner_position. An 800 by 600 view at scale
// 2 reports 1600 by 1200.
Result<PhysicalSize> GtkShellWindow::inner_size() const {
  return on_main<PhysicalSize>([this]() -> Result<PhysicalSize> {
    const double scale = gtk_widget_get_scale_factor(window_);
    int width = 0;
    int height = 0;
    if (gtk_widget_get_realized(GTK_WIDGET(view_))) {
      width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
      height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    } else {
      // Never shown yet: the size it will open with.
      gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    }
    return PhysicalSize{width * scale, height * scale};
  });
}

// present shows the window and asks for the keyboard, while a plain show leaves out that request.
// The position waits until after either one, for the reason given in set_logical_position.
Status GtkShellWindow::show() {
  return on_main<void>([this]() -> Status {
    if (config_.focus_on_show) gtk_window_present(GTK_WINDOW(window_));
    else gtk_widget_show(window_);
    apply_pending_position();
    return {};
  });
}

Status GtkShellWindow::hide() {
  return on_main<void>([this]() -> Status {
    // Hiding keeps the window and its page alive, so show can bring it back without a new load.
    gtk_widget_hide(window_);
    return {};
  });
}

Status GtkShellWindow::focus() {
  return on_main<void>([this]() -> Status {
    // present also shows the window if it is hidden, so this call can make it appear.
    gtk_window_present(GTK_WINDOW(window_));
    return {};
  });
}

}  // namespace zv::platform::gtk
