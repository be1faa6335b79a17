/*
 * Turns GTK's drag signals on a watched view into hover, drop and cancel events for its handler. A
 * small state machine decides what to report: URI data moves it from idle to hovering, a leave to
 * leaving, and a drop or a settled leave back to idle. GTK 3 emits drag-leave just before
 * drag-drop too, so a leave counts as a cancel only if no drop or motion arrives before an idle
 * callback runs.
 */
#include "platform/gtk/drop_target.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "platform/gtk/drop_paths.h"

namespace zv::platform::gtk {

std::optional<WindowEvent> DropTracker::uri_list(std::vector<std::string> paths) {
  // Data can arrive repeatedly during one drag; only the first list is reported. An empty list
  // starts a hover as well.
  if (state_ != State::idle) return std::nullopt;
  state_ = State::hovering;
  paths_ = std::move(paths);
  WindowEvent e;
  e.kind = WindowEventKind::drop_hovered;
  e.paths = paths_;
  return e;
}

void DropTracker::motion() {
  // The pointer came back before the leave settled, so the pending settle() will find hovering and
  // report nothing.
  if (state_ == State::leaving) state_ = State::hovering;
}

bool DropTracker::leave() {
  if (state_ != State::hovering) return false;
  state_ = State::leaving;
  return true;
}

std::optional<WindowEvent> DropTracker::drop() {
  if (state_ == State::idle) return std::nullopt;
  state_ = State::idle;
  WindowEvent e;
  e.kind = WindowEventKind::drop_dropped;
  e.paths = std::move(paths_);
  paths_.clear();
  return e;
}

std::optional<WindowEvent> DropTracker::settle() {
  if (state_ != State::leaving) return std::nullopt;
  state_ = State::idle;
  paths_.clear();
  WindowEvent e;
  e.kind = WindowEventKind::drop_cancelled;
  return e;
}

namespace {

struct Watch {
  GtkWidget* view = nullptr;
  DropEventHandler handler;
  DropTracker tracker;
  guint settle_source = 0;
};

// Views with a watch, for the emission hooks (main thread only).
std::map<GtkWidget*, std::unique_ptr<Watch>>& watches() {
  static std::map<GtkWidget*, std::unique_ptr<Watch>> all;
  return all;
}

Watch* watch_of(const GValue* params) {
  // An emission hook gets the emitting widget as its first parameter; it may be any widget, so an
  // unwatched one gives null.
  auto* instance = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  const auto it = watches().find(instance);
  return it == watches().end() ? nullptr : it->second.get();
}

void report(Watch& w, std::optional<WindowEvent> e) {
  if (e && w.handler) w.handler(*e);
}

gboolean on_motion_hook(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  if (Watch* w = watch_of(params)) w->tracker.motion();
  return TRUE;  // keep the hook
}

gboolean on_drop_hook(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  if (Watch* w = watch_of(params)) {
    if (w->settle_source != 0) {
      g_source_remove(w->settle_source);
      w->settle_source = 0;
    }
    report(*w, w->tracker.drop());
  }
  return TRUE;
}

void install_hooks_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // These hooks see the signal of all widgets, ahead of the handlers connected to them, so one
  // pair serves every view.
  g_signal_add_emission_hook(g_signal_lookup("drag-motion", GTK_TYPE_WIDGET), 0, on_motion_hook, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, on_drop_hook, nullptr, nullptr);
}

void on_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u != nullptr; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  report(*w, w->tracker.uri_list(local_paths_from_uris(uris)));
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  // leave() must run first, as it changes the state; a source still pending from an earlier leave
  // will settle this one too.
  if (!w->tracker.leave() || w->settle_source != 0) return;
  w->settle_source = g_idle_add(
      [](gpointer p) -> gboolean {
        auto* watch = static_cast<Watch*>(p);
        // The source ends on return, so its id is forgotten before the handler runs and is not
        // removed a second time.
        watch->settle_source = 0;
        report(*watch, watch->tracker.settle());
        return G_SOURCE_REMOVE;
      },
      w);
}

void on_destroy(GtkWidget* view, gpointer) {
  const auto it = watches().find(view);
  if (it == watches().end()) return;
  // The idle source and the signal handlers hold the raw Watch pointer, so both must go before
  // erase frees it.
  if (it->second->settle_source != 0) g_source_remove(it->second->settle_source);
  g_signal_handlers_disconnect_by_data(view, it->second.get());
  watches().erase(it);
}

}  // namespace

void watch_drops(GtkWidget* view, DropEventHandler handler) {
  install_hooks_once();
  auto watch = std::make_unique<Watch>();
  watch->view = view;
  watch->handler = std::move(handler);
  Watch* w = watch.get();
  watches()[view] = std::move(watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), w);
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), nullptr);
}

}  // namespace zv::platform::gtk
