/*
 * Asks the X server, over GDK's own connection, which window has the keyboard, hands the keyboard
 * to a window, and looks for a system tray. Other programs' windows can vanish between two calls,
 * so work on them runs inside a GDK error trap; an untrapped X error would end the process. The
 * FrontApp that x11_frontmost_app fills in holds the window id that x11_activate needs. Without an
 * X11 display the functions return an empty or false result.
 */
#include "platform/gtk/x11_desktop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <string>

namespace zv::platform::gtk {

namespace {

// Null under Wayland too, where GDK has a display but no Xlib connection behind it.
Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(d);
}

// One 32-bit item of a window property (a window or a cardinal); 0 when it has none.
unsigned long property_value(Display* dpy, ::Window w, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(dpy, name, False);
  unsigned long value = 0;
  if (XGetWindowProperty(dpy, w, atom, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success) {
    // Xlib hands back format 32 items as unsigned longs, even where a long has 64 bits. A property
    // of another type arrives with count 0, so the value stays 0.
    if (data != nullptr && count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

bool has_window_manager(Display* dpy) {
  return property_value(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) != 0;
}

// The child of the root that holds `w` (the top-level window without a window manager).
::Window top_level_of(Display* dpy, ::Window w) {
  const ::Window root = DefaultRootWindow(dpy);
  // Climbs parent by parent until the parent is the root. The root itself yields None, as does a
  // window that disappears on the way.
  while (w != None && w != root) {
    ::Window r = None, parent = None;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
  return None;
}

}  // namespace

FrontApp x11_frontmost_app(const std::vector<std::uint64_t>& own) {
  Display* dpy = x_display();
  if (dpy == nullptr) return {};
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  ::Window w = property_value(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (w == None) {
    int revert = 0;
    XGetInputFocus(dpy, &w, &revert);
    // PointerRoot is a marker for "focus follows the pointer", not a window that could be queried.
    if (w == PointerRoot) w = None;
    if (w != None) w = top_level_of(dpy, w);
  }
  FrontApp app;
  if (w != None) {
    app.window_id = w;
    app.pid = static_cast<std::int32_t>(property_value(dpy, w, "_NET_WM_PID", XA_CARDINAL));
  }
  gdk_x11_display_error_trap_pop_ignored(gdk);
  // A window without _NET_WM_PID reads as pid 0, so the program's own windows are also matched by
  // id.
  const bool ours = app.pid == static_cast<std::int32_t>(::getpid()) ||
                    std::find(own.begin(), own.end(), app.window_id) != own.end();
  if (ours || app.window_id == 0) return {};
  return app;
}

bool x11_focus_within(std::uint64_t window_id) {
  Display* dpy = x_display();
  if (dpy == nullptr || window_id == 0) return false;
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  ::Window w = None;
  int revert = 0;
  XGetInputFocus(dpy, &w, &revert);
  bool within = false;
  const ::Window root = DefaultRootWindow(dpy);
  // Focus often sits on a child window, so each ancestor below the root is compared as well.
  while (w != None && w != PointerRoot && w != root) {
    if (w == window_id) {
      within = true;
      break;
    }
    ::Window r = None, parent = None;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) break;
    if (children != nullptr) XFree(children);
    w = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return within;
}

bool x11_activate(const FrontApp& app) {
  Display* dpy = x_display();
  if (dpy == nullptr || app.window_id == 0) return false;
  GdkDisplay* gdk = gdk_display_get_default();
  const ::Window w = static_cast<::Window>(app.window_id);
  gdk_x11_display_error_trap_push(gdk);
  XWindowAttributes attributes{};
  // XSetInputFocus on a window that is not viewable is a BadMatch error, so hidden windows are
  // turned down first.
  const bool viewable = XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable;
  if (viewable) {
    if (has_window_manager(dpy)) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;  // from a pager: honoured without focus-stealing rules
      e.xclient.data.l[1] = CurrentTime;
      // Sent to the root with these masks, the message reaches the window manager, which listens
      // there.
      XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XRaiseWindow(dpy, w);
      XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    }
    XFlush(dpy);
  }
  // Popping the trap waits for the server, so errors of the requests above are counted. True means
  // no X error came back, not that the window manager has already moved the focus.
  const bool failed = gdk_x11_display_error_trap_pop(gdk) != 0;
  return viewable && !failed;
}

bool x11_system_tray_present() {
  Display* dpy = x_display();
  if (dpy == nullptr) return false;
  // A tray owns a selection named after its screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
}

}  // namespace zv::platform::gtk
