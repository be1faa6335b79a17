/*
 * Binds the command that scans the sound library and returns its entries as JSON; only a "section"
 * of exactly "music" selects music, so a missing or different value means the other section.
 */
#include "library/listing_commands.h"

#include "commands/dispatcher.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;

void register_listing_commands(commands::Dispatcher& d, ListingOptions options) {
  d.bind_blocking("get_sfx_files", [options](Context&, const CallArgs& a) -> Result<json::Value> {
    const std::string* section = a.find<std::string>("section");
    const bool music = section && *section == "music";
    return library_entries_json(sfx_library_scan(music, a.flag("aiEnabled"), options));
  }, "Task execution failed: {}");
}

}  // namespace zv::library
