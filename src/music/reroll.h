#pragma once
// Changing a fitted job without a new plan from the service: a reroll asks the service for
// another track for one section (excluding every track the section has had), stores it and runs
// the job again from track planning; a refit runs the job again on its sections as they are.
//
// A section's tried list names tracks by key: "own:<id>" (the id as a signed 64-bit integer, 0
// when missing, fractional or out of range) or "cloud:<file>". It only grows.
//
// The reroll tests "busy" twice: before it asks the service, and again under the project's state
// lock right before it writes, so a run started while the service was answering keeps its own
// sections (the reroll then answers "busy" and writes nothing).
//
// Threads: a command's thread on the blocking pool, blocked for the service call (up to 150 s).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "music/music_state.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::music {

// The key of a section's `track`; empty for none or an unknown `src`.
std::string track_key(const json::Value& track);

// The section's tried keys (its text elements) with the current track's key appended once.
std::vector<std::string> reroll_exclude(const json::Value& section);

// The phrases overlapping [from, to) with times relative to `from` (a start clipped at 0).
json::Value phrases_in_section(const json::Value& phrases, double from, double to);

// {duration, lang, phrases, own, one, style, exclude} for the service.
json::Value reroll_request(const json::Value& words, double from, double to, json::Value phrases, json::Value own,
                           const std::vector<std::string>& exclude);

// The job's state report after the reroll, or the error code.
Result<json::Value> music_reroll_worker(MusicState& music, std::string_view id, std::size_t n);

// Null once the short run is started, or the error code ("no_plan" without sections).
Result<json::Value> music_refit_job(MusicState& music, std::string_view id);

}  // namespace zv::music
