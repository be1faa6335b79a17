/*
 * Lets shell-driven code run synchronously on the calling thread, with no event loop. The window
 * wrapper passes sizes, zoom and queries to an inner FakeWindow and handles showing, hiding and
 * focus itself, counting each request. The shell owns its windows by label and hands out shared
 * pointers, so a test can keep the one it added and inspect it after the code under test has
 * looked it up.
 */
#pragma once
// A window shell without a toolkit: windows that record what is asked of them, a tray that
// records its icon and removal, and post_to_main that runs at once. For the start-up, tray and
// window-event routines.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "tests/support/fake_window.h"

namespace zv::testing {

class FakeShellWindow : public platform::ShellWindow {
 public:
  explicit FakeShellWindow(std::string label) : inner_(std::move(label)) {}
  FakeWindow& inner() { return inner_; }

  // Clear it to make is_focused() fail; false is a successful answer.
  std::optional<bool> focused = false;
  int shows = 0, hides = 0, focuses = 0;

  std::string label() const override { return inner_.label(); }
  Status set_page_zoom(double zoom) override { return inner_.set_page_zoom(zoom); }
  Status set_logical_size(double w, double h) override { return inner_.set_logical_size(w, h); }
  std::optional<platform::MonitorInfo> current_monitor() const override { return inner_.current_monitor(); }
  Result<bool> is_maximized() const override { return inner_.is_maximized(); }
  Result<bool> is_visible() const override { return inner_.is_visible(); }
  Result<double> scale_factor() const override { return inner_.scale_factor(); }
  Result<platform::PhysicalSize> inner_size() const override { return inner_.inner_size(); }
  Status show() override {
    ++shows;
    // Updating the inner window keeps is_visible() in step with show() and hide(). Neither of them
    // touches focused, which changes through focus() or by the test setting it.
    inner_.visible = true;
    return {};
  }
  Status hide() override {
    ++hides;
    inner_.visible = false;
    return {};
  }
  Status focus() override {
    ++focuses;
    focused = true;
    return {};
  }
  Result<bool> is_focused() const override {
    if (focused) return *focused;
    return error("focus query failed");
  }

 private:
  FakeWindow inner_;
};

class FakeShell : public platform::Shell {
 public:
  std::shared_ptr<FakeShellWindow> add(const std::string& label, bool visible = false) {
    return add_as<FakeShellWindow>(label, visible);
  }

  // Recorded.
  std::string tray_icon;
  std::atomic<int> tray_removed{0};
  std::vector<platform::TrayMenuItem> tray_titles;
  bool tray_host = true;  // what has_tray_host() answers

  Result<int> run(const platform::ShellConfig&, platform::ShellHandlers handlers) override {
    // Setup runs to completion before run() returns 0; the other handlers are not called from
    // here.
    if (handlers.setup) handlers.setup();
    return 0;
  }
  // The task runs inside the caller's stack, so a caller holding a non-recursive lock that the
  // task also takes would deadlock.
  void post_to_main(std::function<void()> task) override { task(); }
  std::vector<std::shared_ptr<platform::ShellWindow>> windows() override {
    std::vector<std::shared_ptr<platform::ShellWindow>> out;
    // Goes through order_ because the map sorts by label, while callers get the windows in the
    // order they were added.
    for (const auto& l : order_) out.push_back(windows_[l]);
    return out;
  }
  std::shared_ptr<platform::ShellWindow> shell_window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<platform::Window> window(std::string_view label) override { return shell_window(label); }
  void set_tray_icon(std::string_view png) override { tray_icon = std::string(png); }
  void remove_tray() override { ++tray_removed; }
  void set_tray_titles(const std::vector<platform::TrayMenuItem>& items) override { tray_titles = items; }
  bool has_tray_host() override { return tray_host; }
  // Events sent through the shell are dropped; FakeEvents is the sink that records them.
  void deliver(std::string_view, std::string_view, const json::Value&) override {}

 protected:
  // A window of a FakeShellWindow kind, listed after the others.
  template <class W>
  std::shared_ptr<W> add_as(const std::string& label, bool visible) {
    // W must be constructible from a label and offer inner(). Use each label once per shell:
    // order_ gains an entry on every call, while windows_ keeps only the latest window for a
    // label.
    auto w = std::make_shared<W>(label);
    w->inner().visible = visible;
    order_.push_back(label);
    windows_[label] = w;
    return w;
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::shared_ptr<platform::ShellWindow>> windows_;
};

}  // namespace zv::testing
