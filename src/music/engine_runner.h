#pragma once
// One music run, under the music engine lock: in a full run the timeline check, the words when
// missing (a project without speech goes on), the service's sections and prompts stored in
// state.json; then track planning and the fit engine.
//
// The fit engine is helper/vidazodi/vidazodi of the studio data folder, run with "music", "fit"
// and the project folder, and read line by line on standard output (each line trimmed):
//   "PROGRESS <x>"          a "music-progress" event of stage "fit", x clamped to 0..1 (0 when
//                           it is no number)
//   "DONE…"                 success          "ERR <code>[ <text>]"  failure
// the last of DONE and ERR deciding. The engine is registered in the engine side's registry
// under the job id, so a cancel kills its process group at once, silent or not.
//
// Threads: a music job's thread, blocked for the whole run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "music/music_state.h"
#include "records/json.h"
#include "subs/job_result.h"

namespace zv::music {

// How "ZV_MUSIC_PY" and friends show in the missing-engine log line: None, or Some("…") with
// quotes, backslashes and control characters escaped.
std::string debug_optional_text(const char* value);

// The outcome the engine's lines so far decided, updated by one line.
struct FitOutcome {
  bool decided = false;
  std::optional<subs::JobError> error;  // when decided: none means done
};
void apply_fit_line(std::string_view id, std::string_view raw, FitOutcome& outcome);

// One entry of the user's own track list as the service is sent it: {id, name, folder, dur,
// tags}, each null when missing.
json::Value own_track(const json::Value& entry);
// `own` of a job's state as such entries; empty when it is missing or no array.
json::Value own_tracks(const json::Value& state);

// Whole days since 1970-01-01 UTC by the state's clock; 0 before 1970.
std::int64_t days_since_epoch(const MusicState& music);

std::optional<subs::JobError> music_engine_runner(MusicState& music, const std::filesystem::path& project_folder,
                                                  bool full_run, const std::string& id);

}  // namespace zv::music
