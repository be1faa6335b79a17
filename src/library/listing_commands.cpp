#include "library/listing_commands.h"

#include "commands/dispatcher.h"
#include "library/commands.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;

namespace cmd {

// The reply is written as text directly: a large library would otherwise build a value tree of
// every entry only to write it out again.
Result<std::string> get_sfx_files(const LibraryEnv& lib, Context&, const CallArgs& a) {
  const std::string* section = a.find<std::string>("section");
  const bool music = section && *section == "music";
  return sound_entries_json_text(sfx_library_scan(music, a.flag("aiEnabled"), lib.listing));
}

}  // namespace cmd

}  // namespace zv::library
