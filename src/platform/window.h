#pragma once
// The program's windows as commands see them. The window shell implements these on the main
// thread's toolkit; every call may be made from any thread (implementations post to the main
// thread where they must) and any query may fail once a window is gone.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.h"

namespace zv::platform {

// A monitor's size in physical pixels and its scale factor (physical / logical).
struct MonitorInfo {
  double width_px = 0;
  double height_px = 0;
  double scale_factor = 1.0;
};

struct PhysicalSize {
  double width_px = 0;
  double height_px = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status set_page_zoom(double zoom) = 0;
  virtual Status set_logical_size(double width, double height) = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
};

// The open windows by label ("main", "quick", ...).
class WindowShell {
 public:
  virtual ~WindowShell() = default;
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;  // null when none
};

}  // namespace zv::platform
