/*
 * Adapts the dispatcher's calls to the fonts functions. Each handler in `cmd` passes the named
 * arguments it needs, with the shared FontsState where one is used, to a catalogue, install,
 * state, remove, preview or cache function, and its result goes back as text or JSON.
 * register_fonts_commands ties the handlers to the names callers use.
 */
#include "fonts/commands.h"

#include "commands/reply.h"
#include "fonts/cache.h"
#include "fonts/catalog.h"
#include "fonts/fonts_folder.h"
#include "fonts/install.h"
#include "fonts/preview.h"
#include "fonts/remove.h"
#include "fonts/state_scan.h"

namespace zv::fonts {

namespace cmd {

using commands::CallArgs;
using commands::Context;

Result<std::string> fonts_catalog(FontsState& state, Context&, const CallArgs&) { return fonts_catalog_text(state); }

Result<json::Value> fonts_catalog_refresh(FontsState& state, Context&, const CallArgs&) {
  // The qualifier picks the function of the enclosing namespace, not this handler of the same
  // name.
  return commands::reply::boolean(fonts::fonts_catalog_refresh(state));
}

Result<json::Value> fonts_install(FontsState& state, Context&, const CallArgs& a) {
  auto reply = fonts_install_task(state, a.text("id"));
  // The error code goes on unchanged; only a success record is turned into JSON.
  if (!reply) return error(reply.error());
  return rec::to_value(*reply);
}

Result<json::Value> fonts_state(FontsState& state, Context&, const CallArgs&) { return fonts_state_job(state); }

Result<json::Value> fonts_remove(FontsState& state, Context&, const CallArgs& a) {
  return remove_font_family_job(state, a.text("id"));
}

Result<json::Value> fonts_preview(FontsState& state, Context&, const CallArgs& a) {
  // An absent `regular` counts as false.
  return fonts_preview_task(state, a.text("id"), a.flag("all"), a.opt<bool>("regular").value_or(false));
}

Result<json::Value> fonts_fav(FontsState& state, Context&, const CallArgs& a) {
  return fonts_fav_job(state, a.text("id"), a.flag("on"));
}

Result<json::Value> fonts_cache_clear(FontsState&, Context&, const CallArgs&) {
  const auto cache = fonts_cache_dir();
  // With no known cache folder the answer is the number 0, not an error.
  return json::Value(cache ? clear_fonts_cache_job(*cache) : std::uint64_t{0});
}

}  // namespace cmd

void register_fonts_commands(commands::Dispatcher& d, FontsState& state) {
  d.bind("fonts_catalog", state, cmd::fonts_catalog);
  d.bind("fonts_catalog_refresh", state, cmd::fonts_catalog_refresh);
  d.bind("fonts_install", state, cmd::fonts_install);
  d.bind("fonts_state", state, cmd::fonts_state);
  d.bind("fonts_remove", state, cmd::fonts_remove);
  d.bind("fonts_preview", state, cmd::fonts_preview);
  d.bind("fonts_fav", state, cmd::fonts_fav);
  d.bind("fonts_cache_clear", state, cmd::fonts_cache_clear);
}

}  // namespace zv::fonts
