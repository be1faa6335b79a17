#pragma once
// The status watcher of one started editor. The editor writes edit/status.json in the project
// folder: {"state": "render" | "done" | "error", "pct": 0..1, "error": text}. Each new content
// (compared as text) becomes the project's state and a "subs-progress" event:
//   render  state "render", event "edit_render" with the pct
//   error   state "done", event "edit_error" with the message (the project's err is kept)
//   done    state "done", err "", the titles placed again (keep off) for a timeline project,
//           then event "done" with pct 1 and the text "edit"
// Other states, broken JSON and non-objects are remembered and skipped until the file changes.
//
// The watcher belongs to one launch: it ends in the first pass after its grace time in which the
// editors table no longer holds that launch's entry (stopped, or replaced by a later launch), so
// a reopened editor never has two watchers acting on one status.
//
// Threads: the body of a thread of its own; project.json is changed under the project's lock.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "subs/subs_state.h"

namespace zv::subs {

// What one status content does (the steps above); the watcher's pass calls it for each new text.
void apply_editor_status(SubsState& state, const std::filesystem::path& folder, std::string_view id,
                         std::string_view status_text);

void editor_status_watcher(SubsState& state, std::filesystem::path folder, std::string id, std::uint64_t generation);

}  // namespace zv::subs
