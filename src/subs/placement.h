#pragma once
// A finished project put on the current Resolve timeline: the rendered clips of clips.tsv on a
// video track (bridge job "place"), or titles built in Resolve from the layout in titles.json with
// the catalogue's title template and fonts (bridge job "titles"). Both remember the track in
// `placed`, so the next placement replaces the project's own clips or titles there, and store
// the outcome in project.json (`placed`, `place_err`, `kept_edits`, `lost_edits`); a failure is
// logged and stored, never raised.
//
// The catalogue's fonts are copied into the user's font folder first; a font file of the same
// name that is already there with another size is the user's own and is left alone.
//
// Threads: the caller's (the queue runner or a command body), blocked for the bridge task.

#include <filesystem>
#include <string_view>

#include "records/json.h"
#include "subs/subs_state.h"

namespace zv::subs {

void place_subtitle_clips(SubsState& state, std::string_view id, const std::filesystem::path& folder);
void place_subtitle_titles(SubsState& state, std::string_view id, const std::filesystem::path& folder, bool keep);

// The title objects of titles.json's `clips` with `frame` and `frames` scaled from the layout's
// frame rate to the timeline's (unchanged unless both are positive and differ by more than 0.01).
json::Value scaled_titles(const json::Value& titles, double timeline_fps);

}  // namespace zv::subs
