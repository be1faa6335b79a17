#pragma once
// The two system-wide shortcuts: `shortcut` toggles the main window, `quick_shortcut` the quick
// panel beside the cursor. Registration goes through the shell's HotkeyRegistry (keybinder on
// X11); failures are printed, logged, kept for `hotkey_failures` and sent as "hotkey-failed".
//
// Threads: main thread (registration, the key presses and the update commands).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"
#include "records/json.h"
#include "records/result.h"

namespace zv {

struct AppState;
struct ShowState;

// (hotkey number, accelerator text): 1 for `shortcut`, 2 for `quick_shortcut`.
using HotkeyFailure = std::pair<std::uint32_t, std::string>;

// The failures of the latest registration; part of the program's AppState. Any thread.
class HotkeyState {
 public:
  std::vector<HotkeyFailure> failures() const;
  void set_failures(std::vector<HotkeyFailure> failures);

 private:
  mutable std::mutex mutex_;
  std::vector<HotkeyFailure> failures_;
};

// Registers both shortcuts anew and returns this run's failures.
std::vector<HotkeyFailure> register_hotkeys(AppState& state, platform::Shell& shell);
json::Value hotkey_failures_json(const std::vector<HotkeyFailure>& failures);

Status update_shortcut(AppState& state, platform::Shell& shell, const std::string& accelerator);
Status update_quick_shortcut(AppState& state, platform::Shell& shell, const std::string& accelerator);

void main_hotkey_handler(ShowState& show, platform::Shell& shell);
void quick_hotkey_handler(ShowState& show, platform::Shell& shell);

// The cursor relative to the window's content, logical points; none when either cannot be read.
std::optional<std::pair<double, double>> cursor_in_window(const platform::ShellWindow& window);

}  // namespace zv
