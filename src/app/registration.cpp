#include "app/registration.h"

#include "bridge/commands.h"
#include "commands/builtin_commands.h"
#include "commands/dispatcher.h"
#include "library/cloud_commands.h"
#include "library/crop.h"
#include "library/readable_copy.h"
#include "library/duration_scan.h"
#include "library/import_commands.h"
#include "library/listing_commands.h"
#include "library/store_commands.h"
#include "library/trim_commands.h"
#include "app/commands.h"
#include "app/drag.h"
#include "app/system_commands.h"
#include "app/window_commands.h"

namespace zv::commands {

void register_all_commands(Dispatcher& d) {
  register_builtin_commands(d);
  register_shell_commands(d);
  register_system_commands(d);
  register_window_commands(d);
  bridge::register_bridge_commands(d);
  library::register_library_duration_commands(d);
  library::register_library_store_commands(d);
  library::register_trim_commands(d);
  library::register_listing_commands(d);
  library::register_library_cloud_commands(d);
  library::register_library_import_commands(d);
  // The sound library makes the files of a drag (a crop of the chosen part) and the readable-named
  // copies of cloud files, which the first language report of the page starts checking.
  set_drag_file_maker([](const DragRequest& request) { return library::make_drag_files(request); });
  set_named_copies_check([] { (void)library::readable_copy_check(); });  // the count is logged by the check
}

}  // namespace zv::commands
