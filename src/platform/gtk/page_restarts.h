#pragma once
// When a window whose web process died loads its page again. A page whose process dies again and
// again right after loading (a fault in the page itself, memory that runs out at once) would
// otherwise be reloaded in a loop that keeps a core busy: past `max_restarts` within `window` of
// each other, the page stays down. Main thread.

#include <chrono>
#include <cstddef>
#include <deque>

namespace zv::platform::gtk {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PageRestarts(std::size_t max_restarts = 3, Clock::duration window = std::chrono::seconds(60))
      : max_restarts_(max_restarts), window_(window) {}

  // Whether the page may be loaded again after a death at `now`; counts the restart when so.
  bool allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (recent_.size() >= max_restarts_) return false;
    recent_.push_back(now);
    return true;
  }

 private:
  std::size_t max_restarts_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace zv::platform::gtk
