#pragma once
// The engines' commands: analysis of the sound and music folders, searches by meaning and
// likeness, proposed names, and the music pick of the vendor's service. Bodies are named like the
// commands in zv::engines::cmd (commands.cpp); the work behind them is in analysis, search and
// smart_search.

#include "commands/dispatcher.h"
#include "engines/engines_state.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::engines {

// Binds the engines' commands; `state` must outlive the dispatcher's calls.
void register_engines_commands(commands::Dispatcher& d, EnginesState& state);

}  // namespace zv::engines

namespace zv::engines::cmd {
Result<json::Value> sfx_ai_available(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_load(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_index(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_pause(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_cancel(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_forget(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_search(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_similar(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_ai_search(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_ai_similar(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> sfx_ai_names(EnginesState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_smart_search(EnginesState&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::engines::cmd
