#pragma once
// Track planning: the local file of each section's chosen track (an own track by its id, or a
// cloud music file fetched when missing), recorded as the section's `path`, and plan.json in the
// music folder for the fit engine: {duration, sr, phrases (start/end), voice_src, sections
// (from/to/file/mood), under, target_voice, target_music}.
//
// A section whose track has no local file stops the run with "no_track" and writes nothing.
// plan.json goes through plan.json.tmp and a rename, so the engine never reads half a plan.
//
// Threads: a music job's thread; the cloud download blocks it.

#include <filesystem>
#include <optional>
#include <string>

#include "music/music_state.h"
#include "records/json.h"
#include "subs/job_result.h"

namespace zv::music {

// The level table: `under` (12.0 when not a number) and the music's loudness target for it.
double plan_under(const json::Value& state);
int plan_target_music(const json::Value& state);

// Where the engine takes the voice from: segments.tsv of a timeline project, else the media file
// of any other project; null when that is not a regular file.
json::Value plan_voice_src(const std::filesystem::path& project_folder, const json::Value& project);

std::optional<subs::JobError> music_plan_run(MusicState& music, const std::filesystem::path& project_folder,
                                             const std::string& id);

}  // namespace zv::music
