/*
 * Carries out shows of a window and decides who gets the keyboard afterwards. A show consumes its
 * one-time flags, records a usage event, applies the plan from app/window_placement.h, raises the
 * window and then tells its page where the animation starts. The remembered application is written
 * by remember_frontmost_app and taken out again by yield_focus_to_app. Focus changes lower the
 * main window or send it back, with the drag state able to hold that off.
 */
#include "app/window_show.h"

#include <cmath>

#include "app/drag.h"
#include "core/events.h"
#include "core/settings_store.h"
#include "core/usage_events.h"
#include "app/window_placement.h"
#include "records/window_replies.h"

namespace zv {

namespace {
constexpr std::uint64_t kQuietAfterDragMs = 1500;
}

void show_at_mouse(ShowState& state, platform::ShellWindow& window, ShowAt at) {
  // Set before the skip test, so a swallowed show still counts as a request.
  state.main_window_shown.store(true);
  // Returning here leaves the reason and the first-show flag untouched for the next show.
  if (state.skip_next_show.exchange(false)) return;
  const placement::ShowReason reason = state.reason.exchange(placement::ShowReason::none);
  const bool first_show = !state.first_show_done.exchange(true);
  const auto visible = window.is_visible();
  // A visibility that cannot be read counts as hidden, so the show is recorded.
  if (const auto usage = placement::usage_reason(reason, first_show, visible && *visible)) {
    push_usage_event("window_open", *usage);
  }

  const Config config = load_config();
  const double zoom = placement::sizing_zoom(config.ui_zoom);
  const bool centre = config.center_on_screen || at == ShowAt::centre;

  placement::Point animation{0, 0};
  const auto monitors = window.monitors();
  const auto area = placement::cursor_work_area(
      window.cursor_position(), monitors ? *monitors : std::vector<platform::MonitorRect>{}, window.monitor_rect());
  // Without an area the window keeps its size and place; it is still raised, and the animation
  // starts at 0, 0.
  if (area) {
    const auto scale_read = window.scale_factor();
    const double scale = (scale_read && std::isfinite(*scale_read) && *scale_read > 0) ? *scale_read : 1.0;
    const auto size = window.inner_size();
    // The inner size comes in pixels: 2672 at scale 2 is 1336 points.
    const placement::Size current =
        size ? placement::Size{size->width_px / scale, size->height_px / scale}
             : placement::Size{placement::kDefaultWidth, placement::kDefaultHeight};
    placement::ShowInput in;
    in.area = *area;
    in.current = current;
    // The flag is used up only inside this branch, so a show that found no area leaves the saved
    // size for a later one.
    in.first_placement = !state.first_size_done.exchange(true);
    in.saved_width = config.win_w;
    in.saved_height = config.win_h;
    in.zoom = zoom;
    in.centre = centre;
    const auto plan = placement::plan_show(in);
    // Errors of the window calls are dropped: the window stays where it is.
    (void)window.set_min_logical_size(plan.min_size.width, plan.min_size.height);
    if (plan.resize) (void)window.set_logical_size(plan.resize->width, plan.resize->height);
    (void)window.set_logical_position(plan.position.x, plan.position.y);
    animation = plan.animation;
  }

  raise_window(window);
  emit_to(window.label(), "show-anim", rec::to_value(ShowAnimationEvent{animation.x, animation.y}));
}

// A window that will not come forward stays where it is; there is no one to tell.
void raise_window(platform::ShellWindow& window) { (void)window.raise_to_front(window.label() == "main"); }

void remember_frontmost_app(ShowState& state, platform::Shell& shell) {
  const platform::FrontApp app = shell.frontmost_app();
  state.saved_app_pid.store(app.pid);
  state.saved_app_window.store(app.window_id);
}

void yield_focus_to_app(ShowState& state, platform::Shell& shell, bool main_visible) {
  // Taking the values out with exchange means one remembered application is handed the keyboard at
  // most once, even if the next test returns early.
  const platform::FrontApp saved{state.saved_app_pid.exchange(0), state.saved_app_window.exchange(0)};
  // If another program already has the keyboard, there is nothing to give back.
  if (!shell.app_is_active()) return;
  // X11 windows may not name their process: the window alone is enough to hand the keyboard back.
  if ((saved.pid > 0 || saved.window_id != 0) && shell.activate_app(saved)) return;
  if (main_visible) return;
  // Reached only when no application could be activated and the main window is not visible.
  shell.hide_app();
}

void window_focus_changed(const DragState& drag, platform::Shell& shell, platform::ShellWindow& window, bool focused,
                          std::uint64_t now_ms) {
  if (focused) return;
  auto main = shell.shell_window("main");
  if (!main) return;
  if (window.label() == "main") main->set_floating(false);
  // Focus that moved to another window of this program ends here, with the main window at most
  // lowered.
  if (shell.app_is_active()) return;
  // The program as a whole stopped being the active one.
  main->set_floating(false);
  if (drag.drag_out_active.load() || !drag.handshake.idle()) return;
  const std::uint64_t last = drag.last_drag_end_ms.load();
  // The subtraction is unsigned, so a clock behind the drag's end gives 0 and counts as just after
  // the drag. With an end at 10000, a loss at 11499 is ignored and one at 11500 sends the window
  // back.
  const std::uint64_t passed = now_ms >= last ? now_ms - last : 0;
  if (passed < kQuietAfterDragMs) return;
  // A full-screen Space has no counterpart on X11 desktops that would forbid this.
  main->send_back();
}

}  // namespace zv
