/*
 * Shows the program's tray icon and menu through an app indicator. The constructor builds the menu
 * and connects each item to the caller's callback; set_icon_png writes the picture to a file,
 * because the indicator takes icons by folder and name, and remove undoes it all. Whether a panel
 * can show the icon is looked up at construction and again when the indicator's connection
 * changes.
 */
#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "core/folders.h"
#include "platform/gtk/x11_desktop.h"

namespace zv::platform::gtk {
namespace {

// on_event points at the Tray's own member, so the tray must not move or go away while its menu
// items can still be activated.
struct ItemData {
  std::string id;
  std::function<void(const TrayEvent&)>* on_event;
};

// The runtime folder counts only as an absolute path to an existing folder. With the error_code
// form, a path that cannot be examined leads to the temporary folder and not to an exception.
std::filesystem::path icon_folder() {
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    std::error_code ec;
    if (std::filesystem::is_directory(runtime, ec)) return runtime;
  }
  return temp_dir();
}

// Whether a StatusNotifier watcher on the session bus has a host that shows its items.
bool status_notifier_host_registered() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    g_clear_error(&err);
    return false;
  }
  // Waits at most 1000 ms for the reply, and asking does not start a watcher that is not running.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &err);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&err);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The property arrives inside a variant that could hold another type, and g_variant_get_boolean
  // may only be called on a boolean.
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

// The X11 tray is looked for only when the session bus reports no host.
bool tray_host_present() { return status_notifier_host_registered() || x11_system_tray_present(); }

}  // namespace

Tray::Tray(const std::string& id, const std::string& title, const std::vector<TrayMenuItem>& items,
           std::function<void(const TrayEvent&)> on_event)
    : id_(id), title_(title), on_event_(std::move(on_event)) {
  indicator_ = app_indicator_new(id.c_str(), "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator_, title.c_str());
  menu_ = gtk_menu_new();
  // Takes a reference of our own, which remove gives back after destroying the menu.
  g_object_ref_sink(menu_);
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    // An empty id means a separator; it gets no entry in items_, so set_titles cannot reach it.
    if (item.id.empty()) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(item.title.c_str());
      auto* data = new ItemData{item.id, &on_event_};
      g_signal_connect_data(
          widget, "activate",
          G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
            auto* d = static_cast<ItemData*>(p);
            TrayEvent e;
            e.kind = TrayEventKind::menu_item;
            e.item_id = d->id;
            if (*d->on_event) (*d->on_event)(e);
          }),
          data, [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags{});
      // With a repeated id the last widget takes the entry: set_titles then relabels only that
      // one, though each still reports the id when activated.
      items_[item.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
  }
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  // A panel may start after the program (a start at login) or go away.
  host_present_ = tray_host_present();
  g_signal_connect(indicator_, "connection-changed",
                   G_CALLBACK(+[](AppIndicator*, gboolean, gpointer self) {
                     static_cast<Tray*>(self)->host_present_ = tray_host_present();
                   }),
                   this);
}

Tray::~Tray() { remove(); }

Status Tray::set_icon_png(std::string_view png_bytes) {
  if (indicator_ == nullptr) return error("the tray is gone");
  const std::filesystem::path folder = icon_folder();
  // Each picture gets a new name, since a host given the same name again has no sign that the
  // picture changed. With id zv, process 4711 and the serial going from 1 to 2, it is
  // zv-tray-4711-2.
  const std::string name = fmt::format("{}-tray-{}-{}", id_, getpid(), ++icon_serial_);
  const std::filesystem::path file = folder / (name + ".png");
  GError* err = nullptr;
  if (!g_file_set_contents(file.c_str(), png_bytes.data(), static_cast<gssize>(png_bytes.size()), &err)) {
    std::string text = err ? err->message : "cannot write the tray icon";
    g_clear_error(&err);
    return error(text);
  }
  // By theme path and name, the form every StatusNotifier host understands.
  app_indicator_set_icon_theme_path(indicator_, folder.c_str());
  app_indicator_set_icon_full(indicator_, name.c_str(), title_.c_str());
  std::error_code ec;
  // The old file goes only after the indicator names the new one, and a failed write returns
  // before this, leaving the earlier icon in use. A failed removal is ignored.
  if (!icon_file_.empty()) std::filesystem::remove(icon_file_, ec);
  icon_file_ = file;
  return {};
}

void Tray::set_titles(const std::vector<TrayMenuItem>& items) {
  for (const auto& item : items) {
    const auto it = items_.find(item.id);
    // Unknown ids are skipped, and after remove the map is empty, so the call does nothing.
    if (it != items_.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), item.title.c_str());
  }
}

// Each part is cleared once released, so a second call, such as the destructor's after an explicit
// remove, finds nothing left to do.
void Tray::remove() {
  host_present_ = false;
  if (indicator_ != nullptr) {
    // The handler holds a bare pointer to this tray, and others may still hold the indicator after
    // our reference is dropped.
    g_signal_handlers_disconnect_by_data(indicator_, this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
    // The item widgets went with the menu, so these pointers must not be used again.
    items_.clear();
  }
  if (!icon_file_.empty()) {
    std::error_code ec;
    std::filesystem::remove(icon_file_, ec);
    icon_file_.clear();
  }
}

}  // namespace zv::platform::gtk
