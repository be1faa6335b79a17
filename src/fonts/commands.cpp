#include "fonts/commands.h"

#include "commands/reply.h"
#include "fonts/catalog.h"
#include "fonts/install.h"

namespace zv::fonts {

namespace cmd {

using commands::CallArgs;
using commands::Context;

Result<std::string> fonts_catalog(FontsState& state, Context&, const CallArgs&) { return fonts_catalog_text(state); }

Result<json::Value> fonts_catalog_refresh(FontsState& state, Context&, const CallArgs&) {
  return commands::reply::boolean(fonts::fonts_catalog_refresh(state));
}

Result<json::Value> fonts_install(FontsState& state, Context&, const CallArgs& a) {
  auto reply = fonts_install_task(state, a.text("id"));
  if (!reply) return error(reply.error());
  return rec::to_value(*reply);
}

}  // namespace cmd

void register_fonts_commands(commands::Dispatcher& d, FontsState& state) {
  d.bind("fonts_catalog", state, cmd::fonts_catalog);
  d.bind("fonts_catalog_refresh", state, cmd::fonts_catalog_refresh);
  d.bind("fonts_install", state, cmd::fonts_install);
}

}  // namespace zv::fonts
