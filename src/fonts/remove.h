#pragma once
// Removing a family this program installed: its recorded files are deleted from the user's font
// folder (nothing outside it, and no file another installed family still records), its entry
// leaves installed.json (the last family takes its place), and files that cannot be deleted now
// wait in "_pending" for the next state scan.
//
// Threads: blocking; holds FontsState::fonts_lock for the whole job.

#include <string_view>

#include "fonts/fonts_state.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::fonts {

// Takes `key` out of an object: the last key moves into its place, the others keep their order.
// False when the object has no such key.
bool swap_remove_key(json::Value& object, std::string_view key, json::Value* removed = nullptr);

// {ok, locked, resolve_running}, or "not_mine" when installed.json has no entry for the id.
Result<json::Value> remove_font_family_job(FontsState& state, std::string_view id);

}  // namespace zv::fonts
