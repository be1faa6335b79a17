/*
 * Turns named commands into calls on the shared EnginesState. The bodies read typed arguments,
 * fill in defaults for some optional ones and return what the analysis, search or smart-search
 * function gives, errors included. They keep no state of their own, and
 * register_engines_commands() ties each body to its command name.
 */
#include "engines/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/search.h"
#include "engines/smart_search.h"

namespace zv::engines {

using commands::CallArgs;
using commands::Context;
using TextList = std::vector<std::string>;

namespace cmd {

Result<json::Value> sfx_ai_available(EnginesState& s, Context&, const CallArgs&) {
  // Looks only at files on disk and starts nothing; a missing helper gives false, not an error.
  return json::Value(s.helper.available());
}

Result<json::Value> sfx_ai_load(EnginesState& s, Context&, const CallArgs& a) {
  // Without `music` the plain "load" request is sent instead of "music_load".
  return s.analysis.load(a.get<TextList>("roots"), a.opt<bool>("music").value_or(false));
}

Result<json::Value> sfx_ai_index(EnginesState& s, Context&, const CallArgs& a) {
  // Missing `roots` is passed on as an empty optional, so index() takes the configured folders;
  // missing `only` reaches the service as null.
  return s.analysis.index(a.opt<TextList>("roots"), a.opt<TextList>("only"), a.opt<bool>("music").value_or(false));
}

Result<json::Value> sfx_ai_pause(EnginesState& s, Context&, const CallArgs& a) {
  // One command serves both directions: `paused` false resumes, and also lifts a pause made for
  // Resolve's load.
  return s.analysis.pause(a.flag("paused"));
}

Result<json::Value> sfx_ai_cancel(EnginesState& s, Context&, const CallArgs&) { return s.analysis.cancel(); }

Result<json::Value> sfx_ai_forget(EnginesState& s, Context&, const CallArgs& a) {
  return s.analysis.forget(a.text("path"), a.opt<bool>("music").value_or(false));
}

Result<json::Value> sfx_ai_search(EnginesState& s, Context&, const CallArgs& a) {
  // A missing `limit` is passed on as an empty optional, so no default is chosen here, while a
  // missing `fast` means false.
  return ai_search_task(s.helper, s.expansion, a.text("text"), a.opt<std::uint32_t>("limit"),
                        a.opt<bool>("fast").value_or(false));
}

Result<json::Value> sfx_ai_similar(EnginesState& s, Context&, const CallArgs& a) {
  return ai_similar_task(s.helper, a.text("path"), a.opt<std::uint32_t>("limit"));
}

Result<json::Value> music_ai_search(EnginesState& s, Context&, const CallArgs& a) {
  return ai_music_search_task(s.helper, a.text("text"), a.opt<std::uint32_t>("limit"));
}

Result<json::Value> music_ai_similar(EnginesState& s, Context&, const CallArgs& a) {
  return ai_music_similar_task(s.helper, a.text("path"), a.opt<std::uint32_t>("limit"));
}

Result<json::Value> sfx_ai_names(EnginesState& s, Context&, const CallArgs& a) {
  return ai_names_task(s.helper, a.get<TextList>("paths"));
}

// On the blocking pool: the HTTP client holds its thread for the whole exchange (up to 60 s).
Result<json::Value> music_smart_search(EnginesState& s, Context&, const CallArgs& a) {
  const SmartSearchRequest request{a.text("mode"), a.opt<std::string>("q").value_or(""),
                                   a.opt<bool>("deep").value_or(false), a.opt<std::string>("file").value_or("")};
  // Qualified to reach the engine's function rather than this command of the same name.
  return engines::music_smart_search(s.expansion, request);
}

}  // namespace cmd

void register_engines_commands(commands::Dispatcher& d, EnginesState& state) {
  // Analysis of the folders.
  d.bind("sfx_ai_available", state, cmd::sfx_ai_available);
  d.bind("sfx_ai_load", state, cmd::sfx_ai_load);
  d.bind("sfx_ai_index", state, cmd::sfx_ai_index);
  d.bind("sfx_ai_pause", state, cmd::sfx_ai_pause);
  d.bind("sfx_ai_cancel", state, cmd::sfx_ai_cancel);
  d.bind("sfx_ai_forget", state, cmd::sfx_ai_forget);

  // Searches by meaning and likeness, names, and the service's music pick.
  d.bind("sfx_ai_search", state, cmd::sfx_ai_search);
  d.bind("sfx_ai_similar", state, cmd::sfx_ai_similar);
  d.bind("music_ai_search", state, cmd::music_ai_search);
  d.bind("music_ai_similar", state, cmd::music_ai_similar);
  d.bind("sfx_ai_names", state, cmd::sfx_ai_names);
  d.bind("music_smart_search", state, cmd::music_smart_search);
}

}  // namespace zv::engines
