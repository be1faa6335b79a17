#pragma once
// Running work on the main thread from anywhere. The window shell installs the runner when its
// loop exists; before that (and in tests without a shell) work runs on the calling thread.

#include <chrono>
#include <functional>

namespace zv::platform {

using MainThreadRunner = std::function<void(std::function<void()>)>;

void set_main_thread_runner(MainThreadRunner runner);
// True on the thread that runs the shell's loop (or when no shell is installed).
bool on_main_thread();
void mark_main_thread();  // called by the shell on its loop thread
// Queues `task` for the main thread.
void post_to_main_thread(std::function<void()> task);
// Runs `task` on the main thread and waits for it (at once when already there); false when it
// did not finish within `timeout`.
bool run_on_main_thread(std::function<void()> task, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace zv::platform
