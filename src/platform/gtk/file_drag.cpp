/*
 * Runs one native drag of files from a GTK widget and reports how it ended. begin_file_drag
 * converts the paths to URIs, connects three signal handlers that share a heap-allocated
 * DragSession, and starts the drag. GTK then asks on_data_get for the URIs, on_failed notes a
 * failure, and on_end disconnects the handlers, frees the session and calls the callback.
 */
#include "platform/gtk/file_drag.h"

#include <gtk/gtk.h>

namespace zv::platform::gtk {

namespace {

// Lives from begin_file_drag to on_end, or is freed at once if the drag cannot start. It holds a
// reference on `source`, so the widget is still there when the handlers are disconnected.
struct DragSession {
  std::vector<std::string> uris;
  DragDone done;
  GdkDragContext* context = nullptr;
  bool failed = false;
  gulong get_id = 0, failed_id = 0, end_id = 0;
  GtkWidget* source = nullptr;
};

// The handlers check the context because the signals belong to the widget, which may see other
// drags too. The array borrows the session's strings and needs the closing null; GTK copies the
// data into the selection.
void on_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* s = static_cast<DragSession*>(user);
  if (context != s->context) return;
  std::vector<gchar*> list;
  for (auto& u : s->uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

// GTK sends this before drag-end, so on_end can read the flag. FALSE leaves GTK's own handling of
// a failed drag in place.
gboolean on_failed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer user) {
  auto* s = static_cast<DragSession*>(user);
  if (context == s->context) s->failed = true;
  return FALSE;
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer user) {
  auto* s = static_cast<DragSession*>(user);
  if (context != s->context) return;
  g_signal_handler_disconnect(s->source, s->get_id);
  g_signal_handler_disconnect(s->source, s->failed_id);
  g_signal_handler_disconnect(s->source, s->end_id);
  // A drop the target turned down counts as not dropped.
  const bool dropped = !s->failed && gdk_drag_drop_succeeded(context);
  // The callback is moved out and run last, when the handlers and the session are gone, so it may
  // start another drag from the same widget.
  DragDone done = std::move(s->done);
  g_object_unref(s->source);
  delete s;
  if (done) done(dropped);
}

// Returns a reference the caller must drop, or null for empty or undecodable data, in which case
// begin_file_drag uses a named icon.
GdkPixbuf* picture(std::string_view png) {
  if (!png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader != nullptr) {
      GdkPixbuf* pixbuf = nullptr;
      if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf, so it needs a reference of its own to outlive the loader.
        if (pixbuf) g_object_ref(pixbuf);
      }
      g_object_unref(loader);
      if (pixbuf) return pixbuf;
    }
  }
  return nullptr;
}

}  // namespace

// A path that cannot be converted, such as a relative one, is left out without an error; the
// remaining files can still be dragged.
std::vector<std::string> file_uris(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (uri != nullptr) {
      out.emplace_back(uri);
      g_free(uri);
    }
  }
  return out;
}

Status begin_file_drag(GtkWidget* source, const std::vector<std::string>& paths, std::string_view png, DragDone done) {
  if (source == nullptr || !gtk_widget_get_realized(source)) return error("the window is not on screen");
  auto uris = file_uris(paths);
  if (uris.empty()) return error("no file to drag (paths must be absolute)");
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  auto* s = new DragSession{std::move(uris), std::move(done)};
  s->source = GTK_WIDGET(g_object_ref(source));
  s->get_id = g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), s);
  s->failed_id = g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), s);
  s->end_id = g_signal_connect(source, "drag-end", G_CALLBACK(on_end), s);
  s->context = gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  // Without a context no drag-end will come to clean up, so it is done here. `done` is dropped
  // uncalled: the caller learns of the failure from the returned error alone.
  if (s->context == nullptr) {
    g_signal_handler_disconnect(source, s->get_id);
    g_signal_handler_disconnect(source, s->failed_id);
    g_signal_handler_disconnect(source, s->end_id);
    g_object_unref(s->source);
    delete s;
    return error("the pointer could not be grabbed for the drag");
  }
  if (GdkPixbuf* pixbuf = picture(png)) {
    // The hot spot is the middle of the picture: a 64 by 48 image is held at (32, 24).
    gtk_drag_set_icon_pixbuf(s->context, pixbuf, gdk_pixbuf_get_width(pixbuf) / 2, gdk_pixbuf_get_height(pixbuf) / 2);
    g_object_unref(pixbuf);
  } else {
    gtk_drag_set_icon_name(s->context, "audio-x-generic", 16, 16);
  }
  return {};
}

}  // namespace zv::platform::gtk
