#include "library/listing_commands.h"

#include "commands/dispatcher.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;

void register_listing_commands(commands::Dispatcher& d, ListingOptions options) {
  // The reply is written as text directly: a large library would otherwise build a value tree of
  // every entry only to write it out again.
  d.bind_blocking_text("get_sfx_files", [options](Context&, const CallArgs& a) -> Result<std::string> {
    const std::string* section = a.find<std::string>("section");
    const bool music = section && *section == "music";
    return sound_entries_json_text(sfx_library_scan(music, a.flag("aiEnabled"), options));
  }, "Task execution failed: {}");
}

}  // namespace zv::library
