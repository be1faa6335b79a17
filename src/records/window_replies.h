#pragma once
// Window events and the window answers of the page library: the show animation's start
// ("show-anim"), the end of a drag out ("zv-drag-done"), files dragged over or onto a window
// ("zv-drop"), and a window's size and monitor.

#include <string>
#include <vector>

#include "records/record.h"

namespace zv {

// "show-anim": {x, y}, where the animation starts, in the page's CSS pixels.
struct ShowAnimationEvent {
  double x = 0;
  double y = 0;

  static const rec::Schema<ShowAnimationEvent>& schema();
};

// "zv-drag-done": {dropped}
struct DragDoneEvent {
  bool dropped = false;

  static const rec::Schema<DragDoneEvent>& schema();
};

// "zv-drop": {kind, paths}; kind "hover", "drop" or "cancel".
struct WindowDropEvent {
  std::string kind;
  std::vector<std::string> paths;

  static const rec::Schema<WindowDropEvent>& schema();
};

// innerSize: {width, height} in physical pixels.
struct WindowSizeReply {
  double width = 0;
  double height = 0;

  static const rec::Schema<WindowSizeReply>& schema();
};

// currentMonitor: {width, height, scaleFactor}.
struct WindowMonitorReply {
  double width = 0;
  double height = 0;
  double scale_factor = 1.0;

  static const rec::Schema<WindowMonitorReply>& schema();
};

}  // namespace zv
