#pragma once
// One window of the shell: a GtkWindow holding a WebKitWebView that shows one app page. The
// window is built hidden from its WindowConfig; its page talks to the shell through the "zv"
// script message handler.
//
// Threads: the Window and ShellWindow calls may come from any thread and run on the main thread
// (waiting for it); everything else is main-thread only. The widgets live until the window is
// closed for good; queries made after that fail with "window is gone".
//
// The window properties on X11: decorations -> gtk_window_set_decorated; transparent -> an RGBA
// visual (when the screen has one) and a clear web-view background; resizable -> resizable, with
// the view's size request holding a fixed window's size; minimum size -> geometry hints; always
// on top -> keep-above; kept out of the taskbar -> skip-taskbar and skip-pager hints; takes focus
// when shown -> focus-on-map and present(). Properties of the window definitions that have no
// meaning here and are therefore not carried: content protection from capture, the title-bar
// style and hidden title (no title bar of ours), first click into an inactive window (X delivers
// it anyway), tab groups, per-window user agent and web-view arguments, and the macOS
// application menu, whose Quit is the quit key here: Ctrl+Q, taken before the page sees it.
//
// Levels and panels: a raise maps the window, puts it on top of the stack and gives it the
// keyboard (with a server time stamp, so window managers with focus-stealing rules honour it);
// "floating" is keep-above. The quick panel is a utility window kept above the others, out of the
// taskbar and the pager and on every workspace. A non-activating panel (keys without activating
// the program) has no X11 counterpart: the panel takes the focus, and hiding it hands the keyboard
// back to the window that had it.

#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/page_reply.h"
#include "platform/gtk/page_restarts.h"
#include "platform/shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace zv::platform::gtk {

class GtkShellWindow;

// What a window reports to the shell that owns it (main thread).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void window_event(GtkShellWindow& window, WindowEvent& event) = 0;
  // A message of the window's own app page (the origin is checked already).
  virtual void page_message(GtkShellWindow& window, const std::string& message_json, PageReply reply) = 0;
  virtual void window_destroyed(GtkShellWindow& window) = 0;
  // The window gained or lost the keyboard.
  virtual void window_focus(GtkShellWindow& /*window*/, bool /*focused*/) {}
  // The window's quit key was pressed.
  virtual void quit_requested() {}
};

class GtkShellWindow final : public ShellWindow, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Builds the window hidden and starts loading zv://app/<page>. `automation`: the view may be
  // driven by WebDriver. The host must outlive the window. Main thread.
  static std::shared_ptr<GtkShellWindow> create(const WindowConfig& config, WebKitWebContext* context, bool automation,
                                                WindowHost& host);
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  std::string label() const override { return config_.label; }
  Status set_page_zoom(double zoom) override;
  Status set_logical_size(double width, double height) override;
  std::optional<MonitorInfo> current_monitor() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_visible() const override;
  Result<double> scale_factor() const override;
  Result<PhysicalSize> inner_size() const override;
  Status show() override;
  Status hide() override;
  Status focus() override;
  Result<bool> is_focused() const override;
  std::optional<ScreenPoint> cursor_position() const override;
  Result<std::vector<MonitorRect>> monitors() const override;
  std::optional<MonitorRect> monitor_rect() const override;
  Result<PhysicalPoint> inner_position() const override;
  Status set_logical_position(double x, double y) override;
  Status set_min_logical_size(double width, double height) override;
  Status raise_to_front(bool floating) override;
  void set_floating(bool floating) override;
  void send_back() override;

  // Main thread only; null once the window is gone.
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const { return view_; }
  // Runs script text in the page's main world, ignoring the result.
  void run_script(const std::string& script) const;

 private:
  GtkShellWindow(WindowConfig config, WindowHost& host) : config_(std::move(config)), host_(host) {}
  void build(WebKitWebContext* context, bool automation);
  Result<MonitorInfo> monitor_now() const;
  Result<MonitorRect> monitor_rect_now() const;

  template <class T, class Body>
  Result<T> on_main(Body body) const;

  friend struct WindowSignals;  // the GTK and WebKit signal handlers (gtk_window.cpp)

  const WindowConfig config_;
  WindowHost& host_;
  GtkWidget* window_ = nullptr;  // main thread only
  WebKitWebView* view_ = nullptr;
  // A move asked for while the window is off screen: GTK puts a window back where it was when it
  // is shown again, so the move is made once more after the show.
  std::optional<std::pair<int, int>> pending_position_;  // main thread only
  PageRestarts page_restarts_;                            // main thread only
  void apply_pending_position();
};

}  // namespace zv::platform::gtk
