/*
 * Fills one dispatcher with the commands of ten groups, one register call for each, handing over
 * the part of Subsystems that group runs with. The builtin group has no member of its own there:
 * it takes builtins out of the AppState that the app group receives whole.
 */
#include "app/registration.h"

#include "account/commands.h"
#include "app/app_state.h"
#include "app/commands.h"
#include "bridge/commands.h"
#include "commands/builtin_commands.h"
#include "commands/dispatcher.h"
#include "fonts/commands.h"
#include "engines/commands.h"
#include "library/commands.h"
#include "linkdl/commands.h"
#include "subs/commands.h"
#include "music/commands.h"

namespace zv {

void register_all_commands(commands::Dispatcher& d, const Subsystems& s) {
  commands::register_builtin_commands(d, s.app.builtins);
  register_app_commands(d, s.app);
  bridge::register_bridge_commands(d, s.bridge);
  library::register_library_commands(d, s.library);
  account::register_account_commands(d, s.account);
  subs::register_subs_commands(d, s.subs);
  linkdl::register_linkdl_commands(d, s.linkdl);
  fonts::register_fonts_commands(d, s.fonts);
  music::register_music_commands(d, s.music);
  engines::register_engines_commands(d, s.engines);
}

}  // namespace zv
