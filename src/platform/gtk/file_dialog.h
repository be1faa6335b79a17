#pragma once
// The native open dialog of the page library's openDialog({directory, multiple, title, filters}).
// Answers the chosen path, the list of paths when `multiple`, or null when cancelled.

#include <functional>
#include <string>
#include <string_view>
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

// Shows the dialog over `parent` and calls `done` with the answer (main thread, non-blocking).
void open_file_dialog(GtkWindow* parent, const DialogOptions& options, std::function<void(json::Value)> done);

}  // namespace zv::platform::gtk
