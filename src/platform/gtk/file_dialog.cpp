/*
 * Turns a page's JSON options into a native GTK file chooser and turns the user's choice back into
 * JSON. Options are parsed first, then DialogFolders picks the opening folder, and
 * open_file_dialog shows the chooser and returns at once. The answer comes later through
 * on_response, which calls the stored callback a single time. For the next dialog of the same kind
 * to open in the right place, the caller has to pass that answer to DialogFolders::remember.
 */
#include "platform/gtk/file_dialog.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "records/text.h"

namespace zv::platform::gtk {
namespace {

// A missing key and an explicit null both read as false. Another type is refused, with the key in
// the message, so "multiple": 1 fails rather than counting as true.
Result<bool> optional_bool(const json::Value& options, const char* key) {
  const auto it = options.find(key);
  if (it == options.end() || it->is_null()) return false;
  if (!it->is_boolean()) return error(std::string(key) + " must be a boolean");
  return it->get<bool>();
}

// What on_response needs once open_file_dialog has returned. It is allocated there and freed by
// the response handler.
struct Pending {
  GtkFileChooserNative* dialog = nullptr;
  bool multiple = false;
  std::function<void(json::Value)> done;
};

// Taking the pointer into a unique_ptr frees the Pending on return. Any response other than accept
// leaves the answer null, which is how a cancel is reported.
void on_response(GtkNativeDialog* dialog, gint response, gpointer user) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(user));
  json::Value answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    json::Value paths = json::Value::array();
    // The list and its strings belong to the caller, so both are freed once the paths are copied
    // into the JSON array.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) paths.push_back(utf8_lossy(static_cast<const char*>(f->data)));
    g_slist_free_full(files, g_free);
    if (pending->multiple) answer = std::move(paths);
    else if (!paths.empty()) answer = paths[0];
  }
  // Drops the reference that gtk_file_chooser_native_new gave us, as GTK does not own native
  // dialogs. `pending` itself lives on until the callback has returned.
  g_object_unref(pending->dialog);
  pending->done(std::move(answer));
}

}  // namespace

Result<DialogOptions> dialog_options_from_json(const json::Value& options) {
  DialogOptions out;
  if (options.is_null()) return out;
  if (!options.is_object()) return error("dialog options must be an object");
  auto directory = optional_bool(options, "directory");
  if (!directory) return error(directory.error());
  auto multiple = optional_bool(options, "multiple");
  if (!multiple) return error(multiple.error());
  out.directory = *directory;
  out.multiple = *multiple;
  if (const auto t = options.find("title"); t != options.end() && !t->is_null()) {
    if (!t->is_string()) return error("title must be a string");
    out.title = t->get<std::string>();
  }
  if (const auto f = options.find("filters"); f != options.end() && !f->is_null()) {
    if (!f->is_array()) return error("filters must be an array");
    for (const auto& item : *f) {
      if (!item.is_object()) return error("each filter must be an object");
      DialogFilter filter;
      // A filter name of the wrong type is skipped and leaves the name empty, while a missing or
      // mistyped extensions list rejects the whole request.
      if (const auto n = item.find("name"); n != item.end() && n->is_string()) filter.name = n->get<std::string>();
      const auto exts = item.find("extensions");
      if (exts == item.end() || !exts->is_array()) return error("each filter needs an extensions array");
      for (const auto& e : *exts) {
        if (!e.is_string()) return error("extensions must be strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

// Letters become a two-case set and glob characters a set of one: "a*1" gives "*.[aA][*]1". Only
// an extension that is exactly "*" keeps its wildcard meaning.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    const char lower = ascii_lower(c);
    const char upper = g_ascii_toupper(c);
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A glob character in a name is meant literally.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Looks up the last path under the pair (directory, title). For a remembered folder /m/a/b the
// dialog opens in /m/a with b selected; if b is gone but /m/a exists, it opens there with no
// selection. A remembered file only ever supplies its parent. The error_code overloads turn an
// unreadable path into "not a directory" instead of an exception.
DialogStart DialogFolders::start(const DialogOptions& options, const std::string& home) const {
  const auto it = last_.find({options.directory, options.title});
  if (it != last_.end()) {
    std::error_code ec;
    const std::filesystem::path last(it->second);
    const std::filesystem::path parent = last.parent_path();
    if (std::filesystem::is_directory(parent, ec)) {
      const bool select = options.directory && std::filesystem::is_directory(last, ec);
      return {parent.string(), select ? last.string() : std::string()};
    }
  }
  return {home, {}};
}

// Only the first path of a list is kept. Null, an empty list or a non-string leaves the earlier
// choice in place, so a cancel does not forget the folder.
void DialogFolders::remember(const DialogOptions& options, const json::Value& answer) {
  const json::Value* first = &answer;
  if (answer.is_array()) {
    if (answer.empty()) return;
    first = &answer[0];
  }
  if (!first->is_string()) return;
  last_[{options.directory, options.title}] = first->get<std::string>();
}

void open_file_dialog(GtkWindow* parent, const DialogOptions& options, const DialogStart& start,
                      std::function<void(json::Value)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), parent, action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!options.directory) {
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating reference
    }
  }
  // The folder on its own too: a desktop portal's dialog takes the folder and not a selection.
  if (!start.folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.folder.c_str());
  if (!start.selected.empty()) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), start.selected.c_str());
  // Ownership passes to the response handler, so the handler must be connected before the dialog
  // is shown.
  auto* pending = new Pending{dialog, options.multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace zv::platform::gtk
