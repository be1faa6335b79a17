#pragma once
// Where named events go: the window shell delivers them to one window's page or to all pages.
// Callable from any thread.

#include <string>
#include <string_view>

#include "records/json.h"

namespace zv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `target` is a window label, or empty for every window.
  virtual void deliver(std::string_view target, std::string_view event, const json::Value& payload) = 0;
};

}  // namespace zv
