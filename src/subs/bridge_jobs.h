#pragma once
// The subtitle feature's jobs on the Resolve bridge: read the current timeline, export a still,
// place the rendered clips, place titles, remove the subtitle track. A busy bridge is asked
// again every 250 ms for up to 15 s.
//
// Threads: the caller's, blocked for the whole task and its retries.

#include <optional>
#include <string>
#include <string_view>

#include "records/json.h"
#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {

// One bridge task, asked again while the bridge is busy; "no_answer" comes back as "offline" and
// "no_project" as "no_timeline".
Result<json::Value> bridge_task_with_retry(const SubsState& state, std::string_view op, const json::Value& args);

// The job `job` ("timeline", "frame", "place", "titles", "remove") with its parameters; "bad_cmd"
// for any other name, without a task.
Result<json::Value> subs_bridge_job(const SubsState& state, std::string_view job, json::Value params);

// One line of clips.tsv ("path\tstart\tlength", frames at the engine's rate) as the clip object
// {file, frame, frames} scaled by `scale`; none for a line that is no clip.
std::optional<json::Value> parse_clip_line(std::string_view line, double scale);

}  // namespace zv::subs
