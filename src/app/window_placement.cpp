/*
 * Computes window geometry in logical points without touching a window. A caller first gets the
 * work area from the cursor and the monitors, then passes it to plan_show for the main window or
 * to place_quick for the panel. Sizes are settled before positions, because the clamping of a
 * position depends on the final size.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cmath>

namespace zv::placement {

namespace {

struct Rect {
  double x, y, width, height;
};

Rect logical(const platform::MonitorRect& m) {
  // A scale that is zero, negative or not finite counts as 1, so the divisions stay defined. A
  // 3840 pixel wide monitor at scale 2 becomes 1920 points.
  const double s = (std::isfinite(m.scale_factor) && m.scale_factor > 0) ? m.scale_factor : 1.0;
  return {m.x_px / s, m.y_px / s, m.width_px / s, m.height_px / s};
}

// Into [low, max(low, high)]: the low edge wins when the window is larger than the room.
double clamp_low_wins(double v, double low, double high) { return std::min(std::max(v, low), std::max(low, high)); }

}  // namespace

std::optional<WorkArea> cursor_work_area(std::optional<platform::ScreenPoint> cursor,
                                         const std::vector<platform::MonitorRect>& monitors,
                                         std::optional<platform::MonitorRect> window_monitor) {
  if (!cursor) return std::nullopt;
  const double cx = cursor->x;
  const double cy = cursor->y;
  std::optional<Rect> chosen;
  for (const auto& m : monitors) {
    const Rect r = logical(m);
    // The right and bottom edges are excluded, so with monitors side by side at 0 and 1920 a
    // cursor at x = 1920 belongs only to the second.
    if (r.x <= cx && cx < r.x + r.width && r.y <= cy && cy < r.y + r.height) {
      chosen = r;
      break;
    }
  }
  if (!chosen && window_monitor) chosen = logical(*window_monitor);
  if (!chosen) return std::nullopt;
  // A 1080 point high monitor at y = 0 gives an area from 38 with height 1042.
  return WorkArea{chosen->x, chosen->y + kTopStrip, chosen->width, chosen->height - kTopStrip, cx, cy};
}

// The finite test comes first because std::clamp would pass NaN through; infinity also gives 1.0,
// not 1.5.
double sizing_zoom(double ui_zoom) { return std::isfinite(ui_zoom) ? std::clamp(ui_zoom, 0.7, 1.5) : 1.0; }

ShowPlan plan_show(const ShowInput& in) {
  const WorkArea& a = in.area;
  ShowPlan plan;
  Size target = in.current;
  if (in.first_placement) {
    // If either saved side is too small, both are ignored. On a 1920 by 1042 area the fallback is
    // 1344 by 834.
    if (in.saved_width >= 300 && in.saved_height >= 200) target = {in.saved_width, in.saved_height};
    else target = {std::round(a.width * 0.7), std::round(a.height * 0.8)};
  }
  const Size available{std::floor(a.width - 2 * kMargin), std::floor(a.height - 2 * kMargin)};
  // The minimum is capped by the room: at zoom 1.5 the width would be 2004, but a 1920 point area
  // allows 1900.
  plan.min_size = {std::min(std::round(kDefaultWidth * in.zoom), available.width),
                   std::min(std::round(kDefaultHeight * in.zoom), available.height)};
  plan.size = {std::min(std::max(target.width, plan.min_size.width), available.width),
               std::min(std::max(target.height, plan.min_size.height), available.height)};
  if (std::abs(plan.size.width - in.current.width) > 0.5 || std::abs(plan.size.height - in.current.height) > 0.5) {
    plan.resize = plan.size;
  }
  const Size& s = plan.size;
  Point wished = in.centre ? Point{a.x + (a.width - s.width) / 2, a.y + (a.height - s.height) / 2}
                           : Point{a.cursor_x - s.width / 2, a.cursor_y - s.height / 2};
  // Near an edge the window stops at the margin and is no longer centred on the cursor.
  plan.position = {clamp_low_wins(wished.x, a.x + kMargin, a.x + a.width - s.width - kMargin),
                   clamp_low_wins(wished.y, a.y + kMargin, a.y + a.height - s.height - kMargin)};
  // The point is relative to the window's corner: with the cursor at 100, the window at 10 and
  // zoom 1.5, x is 60.
  plan.animation = in.centre ? Point{s.width / 2 / in.zoom, s.height / 2 / in.zoom}
                             : Point{(a.cursor_x - plan.position.x) / in.zoom, (a.cursor_y - plan.position.y) / in.zoom};
  return plan;
}

std::optional<std::string> usage_reason(ShowReason reason, bool first_show, bool visible) {
  // An explicit reason wins over the first show, so a first show by hotkey is recorded as
  // "hotkey".
  if (reason == ShowReason::hotkey) return "hotkey";
  if (reason == ShowReason::tray) return "tray";
  if (first_show) return "start";
  if (visible) return std::nullopt;
  return "other";
}

Point place_quick(const WorkArea& a, Size panel) {
  // With the cursor at 1900 on a 1920 wide area, a 300 wide panel is pulled back from 1874 to
  // 1612.
  return {clamp_low_wins(a.cursor_x - kQuickLeft, a.x + kQuickMargin, a.x + a.width - panel.width - kQuickMargin),
          clamp_low_wins(a.cursor_y - kQuickUp, a.y + kQuickMargin, a.y + a.height - panel.height - kQuickMargin)};
}

}  // namespace zv::placement
