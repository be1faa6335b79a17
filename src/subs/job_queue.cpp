/*
 * Takes a job from the request to its stored outcome on a thread of its own. queue_subs_job claims
 * the id in the active set, drops an old cancel mark and starts the runner, which waits for the
 * engine lock, runs the steps and records how they ended. Stage changes go to the project's record
 * first and then out as an event. The state object is shared by reference with detached threads,
 * so it has to outlive them.
 */
#include "subs/job_queue.h"

#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/panic.h"
#include "subs/job_pass.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

// std::thread throws system_error when the system gives no thread; turned into false, it lets the
// caller release the id.
bool start_detached(const std::function<void()>& body) {
  try {
    std::thread(body).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void leave_active(SubsState& state, const std::string& id) {
  std::lock_guard lock(state.active_mutex);
  state.active_subs_jobs.erase(id);
}

void record_final_state(SubsState& state, const fs::path& folder, const std::string& id, const StepResult& result) {
  if (!result.error) {
    set_job_stage(state, folder, id, "done");
    emit_subs_progress(state, id, "done", "", 1);
    return;
  }
  const std::string& code = result.error->code;
  const std::string& text = result.error->text;
  // A stop is a stage and not an error: nothing is logged and the `err` cleared at the start of
  // the run stays empty.
  if (code == "stopped") {
    set_job_stage(state, folder, id, "stopped");
    return;
  }
  log_line("subs: " + id + " — ошибка " + code + " " + text);
  const auto today = day_number(std::chrono::system_clock::now());
  // Written directly and not through set_job_stage, so that the state, the code and the text
  // change in one update.
  update_project(state, folder, [&](json::Value& project) {
    project["state"] = "error";
    project["err"] = code;
    project["err_text"] = text;
    if (code == "limit") {  // the account's allowance is used up for today
      project["left"] = 0;
      project["left_day"] = today;
    }
  });
  emit_subs_progress(state, id, "error", code, 0);
}

}  // namespace

void queue_subs_job(SubsState& state, std::string_view id, std::uint8_t mode, std::optional<std::string> recipe) {
  const std::string key(id);
  {
    std::lock_guard lock(state.active_mutex);
    // The insert is test and claim in one step under the lock, so of two simultaneous requests for
    // a project only one gets past it.
    if (!state.active_subs_jobs.insert(key).second) return;
  }
  {
    // Must come before the thread starts, or the new run could take an earlier cancel for its own.
    // The separate block keeps the two mutexes from being held together.
    std::lock_guard lock(state.cancelled_mutex);
    state.cancelled_jobs.erase(key);
  }
  SubsQueueEntry entry{key, std::move(recipe), mode};
  // The entry is captured by copy because the detached thread can run on after this call has
  // returned.
  auto body = [&state, entry] {
    run_guarded("subs_queue_runner", [&] { subs_queue_runner(state, entry); });
  };
  const bool started = state.start_thread ? state.start_thread(body) : start_detached(body);
  if (!started) {
    leave_active(state, key);
    log_line("subs: " + key + " — не удалось запустить задачу");
  }
}

void subs_queue_runner(SubsState& state, const SubsQueueEntry& entry) {
  const auto folder = project_dir(state, entry.id);
  if (!folder) {
    leave_active(state, entry.id);
    return;
  }
  set_job_stage(state, *folder, entry.id, "queue");
  // Declared before `finish`: locals are destroyed in reverse order, so the lock is released after
  // the id has left the sets. The "queue" stage is set earlier so that it shows while the runner
  // waits here.
  std::unique_lock engine(state.engine_lock);
  // However the job ends, the id leaves both sets before the next job may take the engine.
  struct Finish {
    SubsState& state;
    const std::string& id;
    ~Finish() {
      leave_active(state, id);
      std::lock_guard lock(state.cancelled_mutex);
      state.cancelled_jobs.erase(id);
    }
  } finish{state, entry.id};

  update_project(state, *folder, [&](json::Value& project) {
    // Stored before the steps start because they read the style from the record, not from the
    // entry. An empty recipe leaves the project's own in place.
    if (entry.recipe && !entry.recipe->empty()) project["recipe"] = *entry.recipe;
    project["err"] = "";
    project["err_text"] = "";
  });
  // Gives the variable a failure to hold should the steps panic before assigning it; the panic's
  // text then replaces it under the same code "other".
  StepResult result = StepResult::failure(job_error("other", ""));
  const auto panic = run_guarded("subs_queue_runner", [&] {
    result = state.job_steps ? state.job_steps(state, entry, *folder) : run_subs_job(state, entry, *folder);
  });
  if (panic) result = StepResult::failure(job_error("other", *panic));
  record_final_state(state, *folder, entry.id, result);
}

void set_job_stage(SubsState& state, const fs::path& folder, std::string_view id, std::string_view stage) {
  update_project(state, folder, [&](json::Value& project) { project["state"] = std::string(stage); });
  emit_subs_progress(state, id, stage, "", 0);
}

std::string project_recipe(const fs::path& folder) {
  const auto project = read_project(folder);
  const auto it = project.find("recipe");
  if (it != project.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  return "base";
}

}  // namespace zv::subs
