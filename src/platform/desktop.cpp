#include "platform/desktop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/main_thread.h"
#include "platform/open_with.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDisplay = "буфер обмена недоступен: нет дисплея";
constexpr const char* kClipboardNoAnswer = "буфер обмена не ответил";
constexpr const char* kEmptyPath = "пустой путь";
// Long enough for the bus to start a file manager that is not running yet; the call waits on a
// thread of its own, so nothing else is held up meanwhile.
constexpr int kShowItemsTimeout_ms = 10000;
// The clipboard owner is another program; a hung one must not hold the caller for ever.
constexpr std::chrono::milliseconds kClipboardTimeout{10000};

std::string take_message(GError* err, const char* fallback) {
  std::string text = err != nullptr && err->message != nullptr ? err->message : fallback;
  if (err != nullptr) g_error_free(err);
  return text;
}

// An absolute, lexically tidy form of `path` without a trailing separator; GLib's URI and the
// default handler both want absolute paths, and the handler would read a leading '-' as an option.
Result<fs::path> absolute_path(const fs::path& path) {
  if (path.empty()) return error(kEmptyPath);
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return error(files::os_error(ec.value()));
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  return absolute;
}

// Runs `work` on the main thread and waits for it. The result lives in shared state, because a
// task that outlasts the wait still runs to its end and writes it.
template <class T>
Result<T> on_main_thread_waiting(std::function<Result<T>()> work) {
  auto slot = std::make_shared<std::optional<Result<T>>>();
  const bool finished = run_on_main_thread(
      [slot, work = std::move(work)] {
        try {
          slot->emplace(work());
        } catch (const std::exception& e) {
          slot->emplace(error(e.what()));
        }
      },
      kClipboardTimeout);
  if (!finished || !slot->has_value()) return error(kClipboardNoAnswer);
  return std::move(**slot);
}

// The clipboard of the default display; null when no display is open (GTK not started, or no
// X11/Wayland session). Main thread only.
GtkClipboard* main_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// The first of `wanted` that the clipboard offers, or none (also when it is empty).
std::optional<GdkAtom> offered_target(GtkClipboard* clipboard, std::initializer_list<const char*> wanted) {
  GdkAtom* targets = nullptr;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count) || targets == nullptr) return std::nullopt;
  std::optional<GdkAtom> found;
  for (const char* name : wanted) {
    const GdkAtom atom = gdk_atom_intern(name, FALSE);
    for (gint i = 0; i < count && !found; ++i) {
      if (targets[i] == atom) found = atom;
    }
    if (found) break;
  }
  g_free(targets);
  return found;
}

void show_items_or_open_folder(const std::string& uri, const std::string& folder) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  bool shown = false;
  if (bus != nullptr) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeout_ms,
        nullptr, &err);
    if (reply != nullptr) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  if (err != nullptr) g_error_free(err);
  if (!shown) open_with_default_handler(folder);
}

}  // namespace

Status move_to_trash(const fs::path& path) {
  // GLib would take an empty path for the working folder.
  if (path.empty()) return error(kEmptyPath);
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &err) != FALSE;
  g_object_unref(file);
  if (trashed) return {};
  return error(take_message(err, "trash failed"));
}

Status reveal_in_file_manager(const fs::path& path, const Launcher& launcher) {
  auto absolute = absolute_path(path);
  if (!absolute) return std::move(absolute).take_error();
  GError* err = nullptr;
  gchar* uri_text = g_filename_to_uri(absolute->c_str(), nullptr, &err);
  if (uri_text == nullptr) return error(take_message(err, "no file URI"));
  std::string uri = uri_text;
  g_free(uri_text);
  fs::path folder = absolute->parent_path();
  if (folder.empty()) folder = absolute->root_path();
  try {
    launch(launcher, [uri = std::move(uri), folder = folder.string()] { show_items_or_open_folder(uri, folder); });
  } catch (const std::system_error& e) {
    return error(files::os_error(e.code().value()));
  }
  return {};
}

Status open_path(const fs::path& path) {
  auto absolute = absolute_path(path);
  if (!absolute) return std::move(absolute).take_error();
  open_with_default_handler(absolute->string());
  return {};
}

Result<std::vector<std::string>> clipboard_file_paths() {
  return on_main_thread_waiting<std::vector<std::string>>([]() -> Result<std::vector<std::string>> {
    GtkClipboard* clipboard = main_clipboard();
    if (clipboard == nullptr) return error(kNoDisplay);
    const auto target = offered_target(clipboard, {"text/uri-list", "x-special/gnome-copied-files"});
    if (!target) return std::vector<std::string>{};
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, *target);
    if (data == nullptr) return std::vector<std::string>{};
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::vector<std::string> paths;
    if (bytes != nullptr && length > 0) {
      paths = file_paths_from_uri_list(
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    gtk_selection_data_free(data);
    return paths;
  });
}

Result<std::optional<std::string>> clipboard_text() {
  return on_main_thread_waiting<std::optional<std::string>>([]() -> Result<std::optional<std::string>> {
    GtkClipboard* clipboard = main_clipboard();
    if (clipboard == nullptr) return error(kNoDisplay);
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (text == nullptr) return std::optional<std::string>{};
    std::optional<std::string> result = utf8_lossy(text);
    g_free(text);
    return result;
  });
}

std::vector<std::string> file_paths_from_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t first = line.find_first_not_of(kSpace);
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(kSpace) - first + 1);
    if (line.front() == '#') continue;
    const std::string uri(line);
    // Refuses anything but file:// URIs and decodes the percent escapes; a file of another
    // machine is no path here.
    gchar* host = nullptr;
    gchar* filename = g_filename_from_uri(uri.c_str(), &host, nullptr);
    const bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0 ||
                       g_ascii_strcasecmp(host, g_get_host_name()) == 0;
    if (filename != nullptr && local) paths.push_back(utf8_lossy(filename));
    g_free(filename);
    g_free(host);
  }
  return paths;
}

}  // namespace zv::platform
