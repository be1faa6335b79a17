#pragma once
// A native drag of files out of a window: the files as text/uri-list, a small picture under the
// pointer, and one call when it ends (dropped, or cancelled / failed). Started from code while
// the pointer button is still down (the page asked for it), with the window itself as the drag
// source, so the web view's own drag handling is not involved. Main thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

typedef struct _GtkWidget GtkWidget;

namespace zv::platform::gtk {

// file:// URIs of absolute paths (bytes outside the unreserved set escaped).
std::vector<std::string> file_uris(const std::vector<std::string>& paths);

Status begin_file_drag(GtkWidget* source, const std::vector<std::string>& paths, std::string_view png, DragDone done);

}  // namespace zv::platform::gtk
