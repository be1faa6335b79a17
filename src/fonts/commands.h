#pragma once
// The Fonts section's commands. Their bodies are below, named like the commands in zv::fonts::cmd.

#include "commands/dispatcher.h"
#include "fonts/fonts_state.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::fonts {

// Binds the Fonts section's commands; `state` must outlive the dispatcher's calls.
void register_fonts_commands(commands::Dispatcher& d, FontsState& state);

}  // namespace zv::fonts

namespace zv::fonts::cmd {

Result<std::string> fonts_catalog(FontsState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> fonts_catalog_refresh(FontsState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> fonts_install(FontsState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> fonts_state(FontsState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> fonts_remove(FontsState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> fonts_preview(FontsState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> fonts_fav(FontsState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> fonts_cache_clear(FontsState&, commands::Context&, const commands::CallArgs&);

}  // namespace zv::fonts::cmd
