#pragma once
// Files dragged over a window, reported as drop_hovered (once per entry of a drag), drop_dropped
// and drop_cancelled.
//
// The web view is already a drop target of its own (the page gets its HTML drag events), and it
// stops the drag-motion and drag-drop signals, so those are watched through emission hooks; the
// paths come from the text/uri-list data that the view requests for every drag. GTK sends
// drag-leave before drag-drop, so a leave only counts as a cancel once the main loop has gone
// idle without a drop.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

typedef struct _GtkWidget GtkWidget;

namespace zv::platform::gtk {

// The order of one window's drag signals turned into window events. Main thread.
class DropTracker {
 public:
  // The uri list of the drag arrived: drop_hovered for the first list of an entry.
  std::optional<WindowEvent> uri_list(std::vector<std::string> paths);
  // The drag moved over the window (again, after a leave that has not settled).
  void motion();
  // The drag left the window, or is about to drop; true when settle() is due once idle.
  bool leave();
  // The drag was dropped: drop_dropped with the hovered paths, after a reported hover.
  std::optional<WindowEvent> drop();
  // The main loop went idle after a leave: drop_cancelled when no drop or return followed.
  std::optional<WindowEvent> settle();

 private:
  enum class State { idle, hovering, leaving };
  State state_ = State::idle;
  std::vector<std::string> paths_;
};

using DropEventHandler = std::function<void(WindowEvent&)>;

// Reports the drops on `view` to `handler` until the view is destroyed. Main thread.
void watch_drops(GtkWidget* view, DropEventHandler handler);

}  // namespace zv::platform::gtk
