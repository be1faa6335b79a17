#pragma once
// The subtitle job queue: every queued project gets a runner thread of its own, and the runners
// take turns through the engine lock, so one subtitle job runs its engine steps at a time. The
// active-jobs set keeps a project from being queued twice and tells the listing which projects
// are queued or running.
//
// Threads: queue_subs_job from command bodies; the runner threads are detached and each holds the
// engine lock for its whole job. Lock order: the active and cancelled sets are each held alone,
// before the engine lock or while holding it, never the other way round.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "subs/engine_runner.h"
#include "subs/subs_state.h"

namespace zv::subs {

struct SubsQueueEntry {
  std::string id;
  std::optional<std::string> recipe;  // a new style for the project
  std::uint8_t mode = 0;              // which part of the job to run; its meaning is the steps'
};

// Queues the project unless it is queued or running already (then nothing happens). A cancel of
// an earlier run does not reach the new one. A runner that cannot be started leaves the set again.
void queue_subs_job(SubsState& state, std::string_view id, std::uint8_t mode, std::optional<std::string> recipe);

// The runner thread's body: the stage "queue", the engine lock, the new recipe and a cleared `err`,
// the job's steps and its final state ("done" sent twice, pct 0 then 1; "stopped"; or "error",
// logged, with `err` and `err_text`, and for "limit" `left` 0 for today); at its end, still
// holding the engine lock, the id leaves the active set and then the cancelled set.
void subs_queue_runner(SubsState& state, const SubsQueueEntry& entry);

// Stores `state` of the project and tells the pages ("subs-progress" with pct 0).
void set_job_stage(SubsState& state, const std::filesystem::path& folder, std::string_view id, std::string_view stage);

// The project's recipe, "base" when it has none (missing, not a string or empty).
std::string project_recipe(const std::filesystem::path& folder);

}  // namespace zv::subs
