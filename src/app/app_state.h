#pragma once
// One run's own state: the windows' shows, the drags in and out, the shortcuts' failures, the
// reopen clock, whether the quit has begun, the dispatcher's own flags and the library's copy
// check started by the page. The program makes one at start (tests make their own) and hands it
// to the shell's handlers and the commands that need it; no other run state lives outside a
// subsystem.

#include <atomic>
#include <functional>

#include "app/drag.h"
#include "app/hotkeys.h"
#include "app/quit_reopen.h"
#include "app/window_show.h"
#include "commands/builtin_commands.h"

namespace zv {

struct AppState {
  ShowState show;
  DragState drag;
  HotkeyState hotkeys;
  ReopenState reopen;
  QuitState quit;
  commands::BuiltinState builtins;
  // Starts the fire-and-forget work of the commands and the setup hook: a reveal's bus call, the
  // post of an error report (empty: a detached thread).
  Launcher launch_background;
  // The sound library's pass that gives downloaded files readable-named copies; the page's first
  // `set_tray_lang` starts it once on a thread of its own. Set before the first command.
  std::function<void()> named_copies_check;
  std::atomic<bool> named_copies_started{false};
};

}  // namespace zv
