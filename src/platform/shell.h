#pragma once
// The window shell: the toolkit layer that owns the windows with their web views, the tray and
// the main loop. The program gives it the window definitions, the tray menu and four handlers;
// everything else it does is reached through this interface, so a shell on another toolkit can
// sit beside the Linux one (platform/gtk/).
//
// Threads: run() and every handler run on the main thread. post_to_main, the Window and
// EventSink calls may be made from any thread; the shell carries them to the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "platform/window.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::platform {

struct WindowConfig {
  std::string label;  // "main", "quick"
  std::string page;   // path in the asset table, e.g. "index.html"
  std::string title;
  double width = 800;  // logical points
  double height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus_on_show = true;
  bool file_drop = false;
  // Ctrl+Q in the window asks the program to quit (the Linux form of the application menu's Quit).
  bool quit_key = false;
};

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string title;
};

enum class TrayEventKind { menu_item, left_click, right_click, double_click };
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::menu_item;
  std::string item_id;  // for menu_item
};

enum class WindowEventKind { close_requested, drop_hovered, drop_dropped, drop_cancelled, other };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::other;
  std::vector<std::string> paths;  // for drops, as UTF-8 (bad bytes replaced by U+FFFD)
  bool prevent_close = false;      // a close_requested handler sets it to keep the window
};

// One call of a page: the command name, its argument value, the calling window and the one-shot
// answer (success with a value, or failure with an error value), which may instead be given as a
// success with JSON text already written (`respond_text`, compact text of one value, delivered as
// it is). Only the first of the two answers counts; both may be called from any thread.
using Respond = std::function<void(bool ok, json::Value value)>;
using RespondText = std::function<void(std::string json_text)>;
using InvokeHandler = std::function<void(std::string name, json::Value args, std::shared_ptr<Window> window,
                                         Respond respond, RespondText respond_text)>;

struct ShellHandlers {
  std::function<void()> setup;  // once, after the windows and the tray exist, before any event
  std::function<void(const TrayEvent&)> tray;
  std::function<void(Window&, WindowEvent&)> window;
  InvokeHandler invoke;
  // The user or the system asks the program to end: a window's quit key, SIGTERM or SIGINT. It
  // may come more than once.
  std::function<void()> quit;
};

struct ShellConfig {
  std::string app_name;  // "Zelvo Studio"
  std::string version;
  std::vector<WindowConfig> windows;
  std::vector<TrayMenuItem> tray_menu;
  std::string content_security_policy;
  // Whether the web views may be driven by WebDriver (the "--automation" start of the test driver).
  bool automation = false;
  // Where the web views keep the pages' local storage and caches; empty: WebKit's default folders
  // under the program's name in the XDG data and cache homes.
  std::string web_data_dir;
};

// A monitor's rectangle in physical pixels (origin at the top left of the whole screen) and its
// scale factor.
struct MonitorRect {
  double x_px = 0;
  double y_px = 0;
  double width_px = 0;
  double height_px = 0;
  double scale_factor = 1.0;
};

struct PhysicalPoint {
  double x_px = 0;
  double y_px = 0;
};

// A point on the screen in logical points.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// More of a window than commands need (platform/window.h): what the shell's own routines use.
// The placement and stacking calls have defaults for shells that cannot place windows (a show
// and a focus for a raise, failures and no-ops for the rest).
class ShellWindow : public Window {
 public:
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;
  virtual Result<bool> is_focused() const = 0;

  // The pointer on the window's screen; none when it cannot be read.
  virtual std::optional<ScreenPoint> cursor_position() const { return std::nullopt; }
  // Every monitor of the window's screen, in the toolkit's order.
  virtual Result<std::vector<MonitorRect>> monitors() const { return error("no monitor list"); }
  // The monitor that holds the window.
  virtual std::optional<MonitorRect> monitor_rect() const { return std::nullopt; }
  // Where the window's content starts on the screen, physical pixels.
  virtual Result<PhysicalPoint> inner_position() const { return error("no window position"); }
  virtual Status set_logical_position(double /*x*/, double /*y*/) { return error("windows cannot be moved here"); }
  virtual Status set_min_logical_size(double /*width*/, double /*height*/) { return error("no minimum size here"); }
  // Shows the window in front of every other and gives it the keyboard. `floating`: it stays
  // above ordinary windows until set_floating(false) (the main window beside Resolve).
  virtual Status raise_to_front(bool /*floating*/) {
    if (auto s = show(); !s) return s;
    return focus();
  }
  virtual void set_floating(bool /*floating*/) {}
  // Puts the window behind the other windows, without hiding it.
  virtual void send_back() {}
};

// The application that had the keyboard before ours: its process id and its top-level window on
// the display (0 when unknown).
struct FrontApp {
  std::int32_t pid = 0;
  std::uint64_t window_id = 0;
};

// System-wide keyboard shortcuts, by accelerator text ("Alt+Q"). Main thread.
class HotkeyRegistry {
 public:
  virtual ~HotkeyRegistry() = default;
  virtual void unregister_all() = 0;
  // The error text names why the shortcut could not be had (taken, or text it cannot read).
  virtual Status register_accelerator(const std::string& accelerator, std::function<void()> on_press) = 0;
};

// The end of a native drag of files: dropped somewhere, or cancelled.
using DragDone = std::function<void(bool dropped)>;

// run()'s error when the desktop cannot be reached (no display to open); the program words it
// for the user.
inline constexpr std::string_view no_display_error = "cannot open the display";

class Shell : public WindowShell, public EventSink {
 public:
  // Builds the windows and the tray, calls handlers.setup, then runs the main loop until quit();
  // gives the error text when the application cannot be built.
  virtual Result<int> run(const ShellConfig& config, ShellHandlers handlers) = 0;
  virtual void post_to_main(std::function<void()> task) = 0;
  // Every window of the application (labels in creation order).
  virtual std::vector<std::shared_ptr<ShellWindow>> windows() = 0;
  virtual std::shared_ptr<ShellWindow> shell_window(std::string_view label) = 0;
  // The tray icon as PNG bytes; removing the tray waits until the main loop has done it (and
  // does it at once when called on the main thread).
  virtual void set_tray_icon(std::string_view png_bytes) = 0;
  virtual void remove_tray() = 0;
  virtual void set_tray_titles(const std::vector<TrayMenuItem>& items) = 0;
  // Whether a tray host shows the tray icon, so that its menu (and its quit) is within the user's
  // reach (main thread). A shell that cannot tell answers true.
  virtual bool has_tray_host() { return true; }

  // The desktop around the windows (main thread). Defaults: nothing known, nothing done.
  // The application whose window has the keyboard now (pid 0: none, or this program).
  virtual FrontApp frontmost_app() { return {}; }
  // Gives the keyboard to that application's window; false when it cannot be found.
  virtual bool activate_app(const FrontApp& /*app*/) { return false; }
  // Whether one of the program's windows has the keyboard.
  virtual bool app_is_active() { return false; }
  // Lets the desktop give the keyboard to another application.
  virtual void hide_app() {}
  // Called on the main thread when a window gains or loses the keyboard (after the change).
  virtual void set_focus_observer(std::function<void(ShellWindow&, bool focused)> /*observer*/) {}
  // Global shortcuts; null when the desktop has none.
  virtual HotkeyRegistry* hotkeys() { return nullptr; }
  // Starts a native drag of these files from the window, with `png` under the pointer; `done` is
  // called once on the main thread when it ends. The error text when it cannot start.
  virtual Status start_file_drag(ShellWindow& /*window*/, const std::vector<std::string>& /*paths*/,
                                 std::string_view /*png*/, DragDone /*done*/) {
    return error("file drags are not available");
  }
};

}  // namespace zv::platform
