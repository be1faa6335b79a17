#pragma once
// What the account's commands run with: the sign-in counter that the dispatcher's
// browser_login_cancel also moves, how the browser is opened, the clock, sleep and time limit of
// the browser sign-in's wait, and the folder that stands for "/" when the machine is described.
// Start-up makes one beside the program's state; tests make their own with a fake browser.
//
// Threads: the counter is atomic; everything else is set before the first command and then only
// read.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/open_with.h"
#include "records/result.h"

namespace zv::account {

using namespace std::chrono_literals;

// Opens a URL in the user's browser; fails with the text of why it could not.
using BrowserOpener = std::function<Status(const std::string& url)>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

struct AccountState {
  // `login_generation`: the counter every sign-in attempt and browser_login_cancel move; it must
  // outlive the dispatcher's calls.
  explicit AccountState(std::atomic<std::uint64_t>& generation) : login_generation(generation) {}

  std::atomic<std::uint64_t>& login_generation;
  BrowserOpener open_browser = platform::start_default_handler;
  SteadyClock now = [] { return std::chrono::steady_clock::now(); };
  Sleep sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  std::chrono::milliseconds browser_wait = 600s;  // from the browser's opening to "timeout"
  std::filesystem::path machine_root = "/";
};

}  // namespace zv::account
