#include "core/launcher.h"

#include <thread>

namespace zv {

void launch(const Launcher& launcher, std::function<void()> work) {
  if (launcher) {
    launcher(std::move(work));
  } else {
    std::thread(std::move(work)).detach();
  }
}

}  // namespace zv
