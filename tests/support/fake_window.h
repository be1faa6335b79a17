/*
 * Answers window queries from public fields that a test sets, and appends each zoom or size
 * request to a list. Requests do not feed back into the answers: after set_logical_size() the
 * inner size is still the scripted one. The small shell maps labels to such windows for code that
 * looks them up by name.
 */
#pragma once
// A recording stand-in for the shell's windows: scripted answers to queries, every request kept.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace zv::testing {

class FakeWindow : public platform::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  // Scripted answers; an unset optional makes the query fail.
  std::optional<platform::MonitorInfo> monitor;
  std::optional<bool> maximized = false;
  std::optional<bool> visible = true;
  std::optional<double> scale = 1.0;
  std::optional<platform::PhysicalSize> size = platform::PhysicalSize{1336, 829};

  // What was asked of it.
  std::vector<double> page_zooms;
  std::vector<std::pair<double, double>> logical_sizes;

  std::string label() const override { return label_; }
  Status set_page_zoom(double zoom) override {
    page_zooms.push_back(zoom);
    return {};
  }
  Status set_logical_size(double w, double h) override {
    logical_sizes.emplace_back(w, h);
    return {};
  }
  // Unlike the other queries this has no error form, so an unset monitor simply reads as none.
  std::optional<platform::MonitorInfo> current_monitor() const override { return monitor; }
  Result<bool> is_maximized() const override { return answer(maximized); }
  Result<bool> is_visible() const override { return answer(visible); }
  Result<double> scale_factor() const override { return answer(scale); }
  Result<platform::PhysicalSize> inner_size() const override { return answer(size); }

 private:
  template <class T>
  static Result<T> answer(const std::optional<T>& v) {
    // An empty optional becomes an error, so resetting scale, for example, makes scale_factor()
    // fail while the other queries still succeed.
    if (v) return *v;
    return error("window query failed");
  }
  std::string label_;
};

class FakeWindowShell : public platform::WindowShell {
 public:
  std::shared_ptr<FakeWindow> add(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label);
    // Adding a label again replaces the window found by lookup; the earlier one lives on while a
    // test holds its pointer.
    windows_[label] = w;
    return w;
  }
  std::shared_ptr<platform::Window> window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    // An unknown label gives null, which lets a test exercise the missing-window path.
    return it == windows_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
};

}  // namespace zv::testing
