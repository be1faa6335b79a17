#pragma once
// What starts fire-and-forget work: the drag's waiting thread, a reopen check, a reveal's bus call,
// the post of an error report. The owner of the work holds one; empty means a detached thread of
// its own, and tests hold one that runs the work in place or keeps it for later.

#include <functional>

namespace zv {

using Launcher = std::function<void(std::function<void()>)>;

// Runs `work` through `launcher`, or on a detached thread when it is empty. A thread that cannot
// start throws std::system_error, as std::thread does.
void launch(const Launcher& launcher, std::function<void()> work);

// Starts `work` on a detached thread of its own; false when the system refuses a thread.
bool start_detached(std::function<void()> work);

}  // namespace zv
