#pragma once
// The tray icon: an Ayatana AppIndicator (StatusNotifierItem) with the program's menu. Menu clicks
// reach the handler as menu_item events. AppIndicator has no click events of its own (a left click
// opens the menu), so left, right and double clicks are never reported on Linux. Without a
// StatusNotifier host AppIndicator falls back to an XEmbed status icon, which only a system tray
// shows; on a bare X server, or without a session bus, nothing shows the icon. Main thread only.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace zv::platform::gtk {

class Tray {
 public:
  Tray(const std::string& id, const std::string& title, const std::vector<TrayMenuItem>& items,
       std::function<void(const TrayEvent&)> on_event);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the PNG image. The indicator takes icons by file, so the bytes go to a file of our own
  // in $XDG_RUNTIME_DIR (else the temporary folder), under a new name each time so that hosts
  // which cache by name notice the change.
  Status set_icon_png(std::string_view png_bytes);
  // New titles for the items with these ids; other items keep theirs.
  void set_titles(const std::vector<TrayMenuItem>& items);
  // Takes the icon away for good.
  void remove();
  // Whether a host shows the icon: asked of the session bus and the X server when the tray is
  // made, and again whenever the indicator's link to a StatusNotifier watcher comes or goes.
  bool host_present() const { return host_present_; }

 private:
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::string id_;
  std::string title_;
  std::map<std::string, GtkWidget*> items_;
  std::function<void(const TrayEvent&)> on_event_;
  std::filesystem::path icon_file_;
  unsigned icon_serial_ = 0;
  bool host_present_ = false;
};

}  // namespace zv::platform::gtk
