/*
 * Keeps the two global shortcuts registered and acts on their presses. The stored settings are the
 * source for registration: register_hotkeys reads them, replaces both registrations and publishes
 * the failures, and change_shortcut writes a setting first and then calls it, putting the old text
 * back if the new one fails. Each press toggles a window: a visible, focused one is hidden,
 * otherwise it is shown, the quick panel after being placed by the cursor's work area.
 */
#include "app/hotkeys.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "core/events.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "app/window_placement.h"
#include "app/app_state.h"
#include "app/window_show.h"
#include "records/text.h"

namespace zv {

namespace {


struct Binding {
  std::uint32_t number;
  std::string text;
  void (*handler)(ShowState&, platform::Shell&);
};

}  // namespace

std::vector<HotkeyFailure> HotkeyState::failures() const {
  // Hands out a copy made under the lock, so the caller can go through it while a new registration
  // replaces the list.
  std::lock_guard lock(mutex_);
  return failures_;
}

void HotkeyState::set_failures(std::vector<HotkeyFailure> failures) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(failures);
}

std::vector<HotkeyFailure> register_hotkeys(AppState& state, platform::Shell& shell) {
  // Read afresh on each run, so a changed shortcut must be stored before this is called.
  const Config config = load_config();
  platform::HotkeyRegistry* registry = shell.hotkeys();
  // Drops what an earlier run registered, so that calling again replaces the shortcuts instead of
  // adding to them.
  if (registry) registry->unregister_all();
  std::vector<HotkeyFailure> failures;
  const Binding bindings[] = {{1, config.shortcut, main_hotkey_handler}, {2, config.quick_shortcut, quick_hotkey_handler}};
  for (const auto& b : bindings) {
    // The handler is captured by value because `bindings` is gone when the key is pressed; `state`
    // and `shell` are captured by reference and must outlive the registration.
    Status ok = registry ? registry->register_accelerator(b.text, [&state, &shell, h = b.handler] { h(state.show, shell); })
                         : Status(error("no global shortcuts on this desktop"));
    if (!ok) {
      std::fputs(fmt::format("Hotkey {} registration FAILED for '{}': {}\n", b.number, b.text, ok.error()).c_str(), stdout);
      std::fflush(stdout);
      failures.emplace_back(b.number, b.text);
    }
  }
  for (const auto& [number, text] : failures) {
    log_line(fmt::format("hotkey {}: «{}» не зарегистрировалось (занято другой программой или не разобралось)", number, text));
  }
  // Stored even when empty, which clears the failures of the run before, and ahead of the event,
  // so a page that asks on hearing it gets this list.
  state.hotkeys.set_failures(failures);
  if (!failures.empty()) emit_all("hotkey-failed", hotkey_failures_json(failures));
  return failures;
}

// A list of pairs: when only the second shortcut fails with "Ctrl+K", the result is
// [[2,"Ctrl+K"]].
json::Value hotkey_failures_json(const std::vector<HotkeyFailure>& failures) {
  json::Value out = json::Value::array();
  for (const auto& [number, text] : failures) {
    json::Value pair = json::Value::array();
    pair.push_back(number);
    pair.push_back(text);
    out.push_back(std::move(pair));
  }
  return out;
}

namespace {

// The shared steps of both update commands: `own` is the changed setting, `other` the one it
// must not repeat.
Status change_shortcut(AppState& state, platform::Shell& shell, const std::string& wanted, std::uint32_t number,
                       std::string Config::*own, std::string Config::*other, const char* clash_text) {
  // An empty text counts as success and changes nothing.
  if (wanted.empty()) return {};
  Config config = load_config();
  // Case is ignored, so "ctrl+k" clashes with a stored "Ctrl+K".
  if (equal_ignoring_ascii_case(wanted, config.*other)) return error(clash_text);
  const std::string old = config.*own;
  // Has to come before register_hotkeys, which takes the texts from the settings and not from its
  // caller.
  update_config([&](Config& c) { c.*own = wanted; });
  const auto failures = register_hotkeys(state, shell);
  for (const auto& f : failures) {
    // A failure of the other shortcut does not undo this change; register_hotkeys has already
    // reported it.
    if (f.first != number) continue;
    update_config([&](Config& c) { c.*own = old; });
    (void)register_hotkeys(state, shell);  // the old keys again; their own failures are logged and announced
    return error(fmt::format("{} занято другой программой — выберите другое", wanted));
  }
  return {};
}

}  // namespace

Status update_shortcut(AppState& state, platform::Shell& shell, const std::string& accelerator) {
  return change_shortcut(state, shell, accelerator, 1, &Config::shortcut, &Config::quick_shortcut,
                         "это сочетание уже открывает быстрое меню");
}

Status update_quick_shortcut(AppState& state, platform::Shell& shell, const std::string& accelerator) {
  return change_shortcut(state, shell, accelerator, 2, &Config::quick_shortcut, &Config::shortcut,
                         "это сочетание уже открывает всё окно Studio");
}

void main_hotkey_handler(ShowState& show, platform::Shell& shell) {
  auto main = shell.shell_window("main");
  if (!main) return;
  const auto visible = main->is_visible();
  // A state that cannot be read counts as not visible or not focused, so the press shows the
  // window. One that is visible behind others is brought forward, not hidden.
  if (visible && *visible) {
    const auto focused = main->is_focused();
    if (focused && *focused) {
      (void)main->hide();  // a window that will not hide stays shown
      return;
    }
  }
  show.reason.store(placement::ShowReason::hotkey);
  show_at_mouse(show, *main, ShowAt::cursor);
}

void quick_hotkey_handler(ShowState& show, platform::Shell& shell) {
  auto quick = shell.shell_window("quick");
  if (!quick) return;
  const auto visible = quick->is_visible();
  if (visible && *visible) {
    const auto focused = quick->is_focused();
    if (focused && *focused) {
      (void)quick->hide();  // a panel that will not hide stays shown
      return;
    }
  }
  quick = shell.shell_window("quick");
  if (!quick) return;
  // Must run before raise_window, or the panel itself could be the frontmost one.
  remember_frontmost_app(show, shell);
  const auto monitors = quick->monitors();
  const auto area = placement::cursor_work_area(
      quick->cursor_position(), monitors ? *monitors : std::vector<platform::MonitorRect>{}, quick->monitor_rect());
  // Without a work area only the placing is skipped; the panel still opens.
  if (area) {
    const auto scale_read = quick->scale_factor();
    // The size is divided by this, so an unreadable, zero, negative or non-finite scale becomes 1.
    const double s = (scale_read && std::isfinite(*scale_read) && *scale_read > 0) ? *scale_read : 1.0;
    const auto size = quick->inner_size();
    // Pixels to logical points: 800 x 600 px at scale 2 is a panel of 400 x 300.
    const placement::Size panel = size ? placement::Size{size->width_px / s, size->height_px / s}
                                       : placement::Size{placement::kQuickFallbackWidth, placement::kQuickFallbackHeight};
    const auto at = placement::place_quick(*area, panel);
    (void)quick->set_logical_position(at.x, at.y);  // else it opens where it was last
  }
  raise_window(*quick);
  emit_all("quick-open", nullptr);
}

std::optional<std::pair<double, double>> cursor_in_window(const platform::ShellWindow& window) {
  const auto cursor = window.cursor_position();
  if (!cursor) return std::nullopt;
  const auto inner = window.inner_position();
  const auto scale = window.scale_factor();
  // Unlike the panel's placing, a bad scale gives no answer here instead of being taken as 1.
  if (!inner || !scale || !std::isfinite(*scale) || *scale <= 0) return std::nullopt;
  // The cursor is already in logical points and only the window's origin is converted: cursor x
  // 500 and origin 600 px at scale 1.5 give 500 - 400 = 100. Left of or above the content the
  // result is negative.
  return std::pair{cursor->x - inner->x_px / *scale, cursor->y - inner->y_px / *scale};
}

}  // namespace zv
