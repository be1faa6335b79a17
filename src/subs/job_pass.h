#pragma once
// The steps of one subtitle job, run by the queue runner while it holds the engine lock: the
// timeline check of a timeline project, words, phrases (with the allowance the engine reports),
// then the look steps of the project's style — job and render for a style with a look in the
// catalogue, job and titles for one without — and, for a timeline project, the placement. A style
// changed while the job ran gets one more pass of the look steps.
//
// The mode of a queue entry says what the job does:
//   0  the whole job; words and phrases are skipped when their outputs are there
//   1  the look steps only, titles placed keeping the user's edits
//   2  the look steps only, titles placed anew
//   3  the rendered movie was asked for: the job fails with "no_mov"
//
// Threads: the runner's, blocked for every engine run and bridge task.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "subs/job_queue.h"

namespace zv::subs {

// What the queue runs for a subtitle job (SubsState::job_steps when none is set).
StepResult run_subs_job(SubsState& state, const SubsQueueEntry& entry, const std::filesystem::path& folder);

// 1 to 39 characters of A-Z, a-z, 0-9, "-" and "_".
bool is_style_id(std::string_view text);

// The project's style: its recipe when that is a style id, else "base".
std::string project_style(const std::filesystem::path& folder);

// The look of `style` in catalog.tsv: from the first line of at least 6 fields naming the style
// with fields 2 and 3 not empty, "look=<2>/<3>&vfx=<6 or ->&enter=none&exit=own".
std::optional<std::string> catalog_look(std::string_view catalog, std::string_view style);

// The allowance in the phrases step's DONE text: its first word as a whole number, when that is
// -1 or more.
std::optional<std::int64_t> allowance_from_done(std::string_view text);

// Whole days since 1970 (0 before it).
std::uint64_t day_number(std::chrono::system_clock::time_point now);

}  // namespace zv::subs
