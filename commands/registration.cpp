/*
 * Passes one dispatcher through the registration function of each command group: built-in, shell,
 * system, window, bridge and library. A group whose function is not called here gets no commands
 * from this routine, so a new group needs its own include and call.
 */
#include "bridge/commands.h"
#include "commands/builtin_commands.h"
#include "commands/dispatcher.h"
#include "library/cloud_commands.h"
#include "library/duration_scan.h"
#include "library/listing_commands.h"
#include "library/store_commands.h"
#include "library/trim_commands.h"
#include "main/commands.h"
#include "main/system_commands.h"
#include "main/window_commands.h"

namespace zv::commands {

void register_all_commands(Dispatcher& d) {
  register_builtin_commands(d);
  register_shell_commands(d);
  register_system_commands(d);
  register_window_commands(d);
  bridge::register_bridge_commands(d);
  library::register_library_duration_commands(d);
  library::register_library_store_commands(d);
  library::register_library_cloud_commands(d);
  library::register_trim_commands(d);
  library::register_listing_commands(d);
}

}  // namespace zv::commands
