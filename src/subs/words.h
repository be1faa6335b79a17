#pragma once
// The words of a project and the timeline it was made from: ensure_words runs the engine's words
// step when words.json is missing (on the media file, or on the audio segments of a timeline
// project written to segments.tsv); sync_timeline reads the current Resolve timeline, checks that
// it is the project's own, throws the words away when the cut changed and keeps the snapshot as
// timeline.json. Both files are written through a temporary sibling and a rename.
//
// Threads: the caller's (a queue runner, a command body, a music job), blocked for the step.

#include <filesystem>
#include <optional>
#include <string>

#include "records/json.h"
#include "subs/engine_runner.h"
#include "subs/job_result.h"

namespace zv::subs {

// "path\tin\tout\tat\n" of one timeline segment (shortest decimals); none for a segment without a
// usable path (missing, empty, or holding a TAB or LF).
std::optional<std::string> segment_tsv_line(const json::Value& segment);

// The compact JSON of [segments, dur, fps] of a snapshot; what decides whether the cut changed.
std::string timeline_cut_signature(const json::Value& snapshot);

StepResult ensure_words(const JobContext& job, const std::filesystem::path& folder);
StepResult sync_timeline(SubsState& state, const std::filesystem::path& folder);

}  // namespace zv::subs
