#pragma once
// The native open dialog of the page library's openDialog({directory, multiple, title, filters}).
// Answers the chosen path, the list of paths when `multiple`, or null when cancelled.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json.h"
#include "records/result.h"

typedef struct _GtkWindow GtkWindow;

namespace zv::platform::gtk {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any file
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::vector<DialogFilter> filters;
};

// From the page's options object (every key optional; filters as [{name, extensions}]).
Result<DialogOptions> dialog_options_from_json(const json::Value& options);

// The glob for one extension that matches it in any letter case: "mp3" -> "*.[mM][pP]3".
std::string extension_pattern(std::string_view extension);

// Where a dialog opens: `folder`, with `selected` (a folder in it) already chosen when not empty.
struct DialogStart {
  std::string folder;
  std::string selected;

  bool operator==(const DialogStart&) const = default;
};

// The last choice of each purpose (whether the dialog picks folders, and its title). A dialog
// opens where that choice was made, with a chosen folder selected again, while those folders
// exist; otherwise in the home folder, never on the toolkit's "Recent" page, where nothing can
// be opened. Held by the shell for its run (main thread).
class DialogFolders {
 public:
  DialogStart start(const DialogOptions& options, const std::string& home) const;
  // The dialog's answer: a path, a list of paths, or null (cancelled: nothing changes).
  void remember(const DialogOptions& options, const json::Value& answer);

 private:
  std::map<std::pair<bool, std::string>, std::string> last_;  // the first path of the last answer
};

// Shows the dialog over `parent`, opened at `start`, and calls `done` with the answer (main
// thread, non-blocking).
void open_file_dialog(GtkWindow* parent, const DialogOptions& options, const DialogStart& start,
                      std::function<void(json::Value)> done);

}  // namespace zv::platform::gtk
