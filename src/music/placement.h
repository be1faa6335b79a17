#pragma once
// Fitted music on the Resolve timeline the edit came from: one "audio_place" bridge task lays the
// clips of clips.tsv sound only on tracks of their own named "Музыка" (overlapping cross-fades go
// to further tracks the bridge names), and the track names it answers are kept as `placed` in
// state.json. A new placement first empties those tracks; unplacing empties them and forgets
// them. The tracks themselves always stay. Only timeline projects can be placed.
//
// Threads: a command's thread on the blocking pool, blocked for the bridge tasks (a busy bridge
// is asked again for up to 15 s per task).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "music/music_state.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::music {

inline constexpr const char* kMusicTrackName = "Музыка";

// {file, frame, frames} per clip: start and length times fps rounded half away from zero, the
// length at least 1; a start or length that is no number counts as 0.
json::Value placements_to_frames(const json::Value& clips, double fps);

// The text elements of an array, in order; none for anything else.
std::vector<std::string> placed_track_names(const json::Value& placed);

// The track names of an "audio_place" answer: its `tracks` (texts as they are, an object's
// `track`), else its `track` alone, else none.
json::Value placed_from_reply(const json::Value& answer);

// The job's state report after placing, or the error code.
Result<json::Value> place_music_job(MusicState& music, std::string_view id);
Result<json::Value> unplace_music_job(MusicState& music, std::string_view id);

}  // namespace zv::music
