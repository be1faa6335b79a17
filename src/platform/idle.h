#pragma once
// Seconds since the user's last input of any kind (keys, pointer), as the X server counts it.

#include <optional>

namespace zv::platform {

// None when there is no display or the server lacks the screen-saver extension.
std::optional<double> seconds_since_last_input();

}  // namespace zv::platform
