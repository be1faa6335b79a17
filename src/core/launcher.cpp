/*
 * Starts work that nobody waits for; start_detached turns a refused thread into false, where
 * launch lets the exception reach its caller.
 */
#include "core/launcher.h"

#include <system_error>
#include <thread>

namespace zv {

void launch(const Launcher& launcher, std::function<void()> work) {
  if (launcher) {
    launcher(std::move(work));
  } else {
    std::thread(std::move(work)).detach();
  }
}

bool start_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace zv
