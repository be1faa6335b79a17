#pragma once
// The timeline open in Resolve as a subtitle project, and the subtitle section's own Resolve
// actions: the project of the current timeline (found or made), what Resolve shows now, putting a
// finished project's subtitles on the timeline and taking them off, and the frame under the
// playhead for the style preview.
//
// Threads: the caller's (command bodies on the blocking pool), blocked for the bridge tasks.

#include <string_view>

#include "records/json.h"
#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {

// The project of Resolve's current timeline, made once ("kind" "timeline", state "new", its
// timeline.json beside it); its record as JSON. Errors: the bridge's, or the folder's.
Result<json::Value> attach_timeline_project(SubsState& state);

// {ok: true, tl, id, proj (record or null)} or {ok: false, err}; creates nothing.
json::Value current_timeline_status(SubsState& state);

// Puts project `id`'s subtitles on the timeline (titles unless its look is "fx") and gives its
// record. Errors: "bad_id", "gone", "no_out", "busy", "offline", "bridge", "other_timeline".
Result<json::Value> place_project_subtitles(SubsState& state, std::string_view id);

// Takes project `id`'s subtitles off their track and clears `placed`; its record.
Result<json::Value> unplace_project_subtitles(SubsState& state, std::string_view id);

// Exports the frame under the playhead into subs_frame/frame0.jpg or frame1.jpg of the studio
// data folder, in turn: {path, tc}. Errors: "disk", the folder's, the bridge's, "frame".
Result<json::Value> grab_timeline_frame(SubsState& state);

}  // namespace zv::subs
