#include "library/listing_commands.h"

#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "library/commands.h"
#include "library/media_server.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

namespace cmd {

// The reply is written as text directly: a large library would otherwise build a value tree of
// every entry only to write it out again.
Result<std::string> get_sfx_files(const LibraryEnv& lib, Context&, const CallArgs& a) {
  const std::string* section = a.find<std::string>("section");
  const bool music = section && *section == "music";
  const std::vector<SoundEntry> entries = sfx_library_scan(music, a.flag("aiEnabled"), lib.listing);
  // The files the pages may now fetch over http are the ones listed.
  if (lib.media) lib.media->take_listing(music, entries);
  return sound_entries_json_text(entries);
}

Result<json::Value> sfx_media_base(const LibraryEnv& lib, Context&, const CallArgs&) {
  if (!lib.media) return error("the sound files' server is off");
  auto base = lib.media->base_url();
  if (!base) return std::move(base).take_error();
  return reply::text(*base);
}

}  // namespace cmd

}  // namespace zv::library
