#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace zv::placement {
namespace {

WorkArea screen(double w, double h, double cx, double cy) { return {0, kTopStrip, w, h - kTopStrip, cx, cy}; }

struct ShowCase {
  const char* name;
  ShowInput in;
  Size min_size;
  Size size;
  bool resized;
  Point position;
};

TEST(WindowPlacementTest, ShowPlansFollowTheRules) {
  const ShowCase cases[] = {
      // A saved size below 300 x 200 is refused: 70 % x 80 % of 1440 x 862 = 1008 x 690, raised to
      // the minimum 1336 x 829 at zoom 1; the cursor centre is clamped into the top margin.
      {"saved size refused", {screen(1440, 900, 720, 450), {1336, 829}, true, 1200, 150, 1.0, false},
       {1336, 829}, {1336, 829}, false, {52, 48}},
      // Zoom 1.5: the minimum 2004 x 1244 is cut to the available 1420 x 842; top-left margin.
      {"zoom minimum cut", {screen(1440, 900, 1000, 700), {1336, 829}, false, 0, 0, 1.5, false},
       {1420, 842}, {1420, 842}, true, {10, 48}},
      // Cursor in the bottom-right corner: the corner stays 10 points inside.
      {"bottom-right corner", {screen(1440, 900, 1439, 899), {1336, 829}, false, 0, 0, 1.0, false},
       {1336, 829}, {1336, 829}, false, {94, 61}},
      // First show without a saved size on a big screen: 70 % x 80 % of 1920 x 1042.
      {"first show fallback", {screen(1920, 1080, 960, 540), {1336, 829}, true, 0, 0, 0.7, false},
       {935, 580}, {1344, 834}, true, {288, 123}},
      // A saved size is used on the first placement only.
      {"saved size used", {screen(1920, 1080, 960, 540), {1336, 829}, true, 1000, 700, 0.7, false},
       {935, 580}, {1000, 700}, true, {460, 190}},
      {"later keeps the size", {screen(1920, 1080, 960, 540), {900, 600}, false, 1000, 700, 0.7, false},
       {935, 580}, {935, 600}, true, {492.5, 240}},
      {"half a point is no resize", {screen(1920, 1080, 960, 540), {1336.4, 829.5}, false, 0, 0, 1.0, false},
       {1336, 829}, {1336.4, 829.5}, false, {291.8, 125.25}},
      // Centred on the work area of a second monitor.
      {"centred", {{1920, 38, 1280, 986, 2000, 100}, {1336, 829}, false, 0, 0, 0.8, true},
       {1069, 663}, {1260, 829}, true, {1930, 116.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowPlan plan = plan_show(c.in);
    EXPECT_EQ(plan.min_size, c.min_size);
    EXPECT_EQ(plan.size, c.size);
    EXPECT_EQ(plan.resize.has_value(), c.resized);
    EXPECT_DOUBLE_EQ(plan.position.x, c.position.x);
    EXPECT_DOUBLE_EQ(plan.position.y, c.position.y);
  }
}

TEST(WindowPlacementTest, AnimationPointIsInCssPixels) {
  ShowInput at_cursor{screen(1440, 900, 720, 450), {1336, 829}, false, 0, 0, 1.0, false};
  const auto p = plan_show(at_cursor);
  EXPECT_EQ(p.animation, (Point{720 - 52, 450 - 48}));
  ShowInput centred{screen(1920, 1080, 0, 0), {1336, 829}, false, 0, 0, 0.8, true};
  const auto c = plan_show(centred);
  EXPECT_EQ(c.animation, (Point{1336.0 / 2 / 0.8, 829.0 / 2 / 0.8}));
}

TEST(WindowPlacementTest, ZoomForSizing) {
  EXPECT_EQ(sizing_zoom(2.0), 1.5);
  EXPECT_EQ(sizing_zoom(0.1), 0.7);
  EXPECT_EQ(sizing_zoom(1.2), 1.2);
  EXPECT_EQ(sizing_zoom(std::nan("")), 1.0);
}

TEST(WindowPlacementTest, WorkAreaIsTheMonitorUnderTheCursor) {
  const platform::MonitorRect left{0, 0, 1920, 1080, 1};
  const platform::MonitorRect right{3840, 0, 5120, 2880, 2};  // 1920..4480 logical
  const std::vector<platform::MonitorRect> both{left, right};
  // The second monitor holds the cursor, whatever monitor held the window.
  EXPECT_EQ(cursor_work_area(platform::ScreenPoint{2500, 300}, both, left),
            (WorkArea{1920, 38, 2560, 1402, 2500, 300}));
  EXPECT_EQ(cursor_work_area(platform::ScreenPoint{100, 100}, both, right), (WorkArea{0, 38, 1920, 1042, 100, 100}));
  // Left and top edges belong to a monitor, right and bottom edges do not.
  EXPECT_EQ(cursor_work_area(platform::ScreenPoint{1920, 0}, both, std::nullopt)->x, 1920);
  // Outside every monitor: the window's own monitor.
  EXPECT_EQ(cursor_work_area(platform::ScreenPoint{-5, 5000}, both, right)->x, 1920);
  EXPECT_FALSE(cursor_work_area(platform::ScreenPoint{-5, 5000}, both, std::nullopt));
  EXPECT_FALSE(cursor_work_area(std::nullopt, both, left));
}

TEST(WindowPlacementTest, UsageReasons) {
  struct Case {
    ShowReason reason;
    bool first, visible;
    std::optional<std::string> expected;
  };
  using enum ShowReason;
  const Case cases[] = {{hotkey, false, true, "hotkey"}, {tray, true, false, "tray"}, {none, true, true, "start"},
                        {none, false, true, std::nullopt}, {none, false, false, "other"}};
  for (const auto& c : cases) {
    EXPECT_EQ(usage_reason(c.reason, c.first, c.visible), c.expected) << int(c.reason) << c.first << c.visible;
  }
}

TEST(WindowPlacementTest, QuickPanelBesideTheCursor) {
  struct Case {
    WorkArea area;
    Size panel;
    Point expected;
  };
  const Case cases[] = {
      {screen(1920, 1080, 500, 500), {300, 400}, {474, 476}},
      // Near the bottom-right corner: 8 inside.
      {screen(1920, 1080, 1900, 1070), {300, 400}, {1612, 672}},
      // Near the top-left corner: 8 inside the work area (below the top strip).
      {screen(1920, 1080, 3, 40), {300, 400}, {8, 46}},
      // Larger than the area: the top-left margin wins.
      {{0, 38, 200, 150, 100, 100}, {300, 226}, {8, 46}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_quick(c.area, c.panel), c.expected);
}

}  // namespace
}  // namespace zv::placement
