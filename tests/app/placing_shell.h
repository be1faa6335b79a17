/*
 * Stands in for the desktop in tests of window placing, hotkeys and file drags. Tests set plain
 * public fields to choose what the desktop answers, run the code, then read the recorded calls
 * from other fields. Nothing happens by itself: a hotkey fires only through `press`, and a drag
 * ends only when the test calls its stored `done`.
 */
#pragma once
// The fake shell with a desktop around it: windows that can be placed (cursor, monitors,
// positions, raises recorded), global shortcuts that can be taken by "another program", the
// application in front, and native drags recorded instead of started.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fake_shell.h"

namespace zv::testing {

class PlacingWindow : public FakeShellWindow {
 public:
  using FakeShellWindow::FakeShellWindow;

  std::optional<platform::ScreenPoint> cursor;
  std::vector<platform::MonitorRect> monitor_list;
  std::optional<platform::MonitorRect> own_monitor;
  // A position is known by default, unlike the cursor and the own monitor; reset this to make
  // `inner_position` fail.
  std::optional<platform::PhysicalPoint> inner_at = platform::PhysicalPoint{0, 0};

  std::vector<std::pair<double, double>> positions;
  std::vector<std::pair<double, double>> min_sizes;
  std::vector<bool> raises;  // the floating flag of each raise
  std::vector<bool> floating_changes;
  int sent_back = 0;

  std::optional<platform::ScreenPoint> cursor_position() const override { return cursor; }
  // An empty list is still a success, so a test sees "no monitors" and not a failed query.
  Result<std::vector<platform::MonitorRect>> monitors() const override { return monitor_list; }
  std::optional<platform::MonitorRect> monitor_rect() const override { return own_monitor; }
  Result<platform::PhysicalPoint> inner_position() const override {
    if (inner_at) return *inner_at;
    return error("no position");
  }
  // Only records the request; `inner_at` stays as the test set it.
  Status set_logical_position(double x, double y) override {
    positions.emplace_back(x, y);
    return {};
  }
  Status set_min_logical_size(double w, double h) override {
    min_sizes.emplace_back(w, h);
    return {};
  }
  // The raise is recorded before anything can fail. The result of `show` is dropped, so the caller
  // sees only the status of `focus`.
  Status raise_to_front(bool floating) override {
    raises.push_back(floating);
    (void)show();
    return focus();
  }
  void set_floating(bool f) override { floating_changes.push_back(f); }
  void send_back() override { ++sent_back; }
};

class FakeHotkeys : public platform::HotkeyRegistry {
 public:
  // Matched exactly, case included, and looked at only during registration, so adding a text here
  // leaves an existing binding in place.
  std::set<std::string> taken;  // accelerator texts another program holds
  std::map<std::string, std::function<void()>> bound;
  int unregisters = 0;

  void unregister_all() override {
    // Counts calls even when nothing was bound, so zero means that the registry was never cleared.
    ++unregisters;
    bound.clear();
  }
  Status register_accelerator(const std::string& text, std::function<void()> on_press) override {
    if (text.empty()) return error("empty shortcut");
    if (taken.count(text)) return error("taken");
    // Registering the same text again replaces its handler without an error.
    bound[text] = std::move(on_press);
    return {};
  }
  // `at` throws for a text that is not bound, so pressing an unregistered shortcut fails the test.
  void press(const std::string& text) { bound.at(text)(); }
};

struct StartedDrag {
  std::string window;
  std::vector<std::string> paths;
  platform::DragDone done;
};

class PlacingShell : public FakeShell {
 public:
  std::shared_ptr<PlacingWindow> add_placing(const std::string& label, bool visible = false) {
    return add_as<PlacingWindow>(label, visible);
  }

  FakeHotkeys keys;
  bool with_hotkeys = true;
  // Null stands for a desktop without global shortcuts. Otherwise the pointer is to a member and
  // lasts only as long as the shell.
  platform::HotkeyRegistry* hotkeys() override { return with_hotkeys ? &keys : nullptr; }

  platform::FrontApp front;
  bool active = true;
  std::vector<platform::FrontApp> activated;
  bool activation_works = true;
  int hidden_app = 0;
  platform::FrontApp frontmost_app() override { return front; }
  bool activate_app(const platform::FrontApp& app) override {
    // The attempt is recorded even when `activation_works` is false, and `front` does not change
    // either way.
    activated.push_back(app);
    return activation_works;
  }
  bool app_is_active() override { return active; }
  void hide_app() override { ++hidden_app; }

  std::vector<StartedDrag> drags;
  std::optional<std::string> drag_refusal;
  Status start_file_drag(platform::ShellWindow& w, const std::vector<std::string>& paths, std::string_view,
                         platform::DragDone done) override {
    // A refused drag is not recorded and its `done` is never called, so the caller has to finish
    // the drag itself.
    if (drag_refusal) return error(*drag_refusal);
    drags.push_back({w.label(), paths, std::move(done)});
    return {};
  }
};

}  // namespace zv::testing
