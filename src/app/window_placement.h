#pragma once
// Where the windows go: the work area under the cursor, the main window's size and position on a
// show, and the quick panel beside the cursor. Pure arithmetic over monitors, the cursor and
// sizes (logical points, origin at the top left of the screen), so it is tested without a display.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace zv::placement {

inline constexpr double kDefaultWidth = 1336;
inline constexpr double kDefaultHeight = 829;
inline constexpr double kMargin = 10;
inline constexpr double kTopStrip = 38;
inline constexpr double kQuickMargin = 8;
inline constexpr double kQuickLeft = 26;
inline constexpr double kQuickUp = 24;
inline constexpr double kQuickFallbackWidth = 300;
inline constexpr double kQuickFallbackHeight = 226;

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// The usable area of the monitor under the cursor (its top strip left out) and the cursor.
struct WorkArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double cursor_x = 0;
  double cursor_y = 0;
  bool operator==(const WorkArea&) const = default;
};

// The first listed monitor that holds the cursor, else the window's own monitor; none without a
// cursor or a monitor.
std::optional<WorkArea> cursor_work_area(std::optional<platform::ScreenPoint> cursor,
                                         const std::vector<platform::MonitorRect>& monitors,
                                         std::optional<platform::MonitorRect> window_monitor);

// `ui_zoom` clamped to 0.7..1.5; 1.0 when not finite.
double sizing_zoom(double ui_zoom);

struct ShowInput {
  WorkArea area;
  Size current;           // the window's size now, logical
  bool first_placement;   // the saved size applies only then
  double saved_width = 0;  // win_w, win_h
  double saved_height = 0;
  double zoom = 1.0;       // already clamped
  bool centre = false;
};

struct ShowPlan {
  Size min_size;
  std::optional<Size> resize;  // set when the size changes by more than half a point
  Size size;
  Point position;
  Point animation;  // in the page's CSS pixels
};

ShowPlan plan_show(const ShowInput& in);

// What asked for a show of the main window, for the usage event it records.
enum class ShowReason : std::uint8_t { none, hotkey, tray };

// The usage reason of a show: "hotkey", "tray", "start" on the first show, none for a repeated
// show of a visible window without a reason, "other" otherwise.
std::optional<std::string> usage_reason(ShowReason reason, bool first_show, bool visible);

// The quick panel's top-left corner: 26 left of and 24 above the cursor, 8 inside the area.
Point place_quick(const WorkArea& area, Size panel);

}  // namespace zv::placement
