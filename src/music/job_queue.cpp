/*
 * Starts music jobs on their own threads and records how they end. An id is claimed in the running
 * set before its thread starts and released after its final stage is stored. Every way out has to
 * release it, because start_music_job silently ignores an id that is still in the set.
 */
#include "music/job_queue.h"

#include <system_error>
#include <thread>

#include "core/launcher.h"
#include "core/log.h"
#include "core/panic.h"
#include "music/engine_runner.h"
#include "subs/project_store.h"

namespace zv::music {

namespace {

void leave_running(MusicState& music, const std::string& id) {
  std::lock_guard lock(music.running_mutex);
  music.running_music_jobs.erase(id);
}

}  // namespace

bool music_job_running(MusicState& music, std::string_view id) {
  std::lock_guard lock(music.running_mutex);
  return music.running_music_jobs.contains(std::string(id));
}

void start_music_job(MusicState& music, std::string_view id, bool full_run) {
  const std::string key(id);
  {
    std::lock_guard lock(music.running_mutex);
    // Test and claim are one step under the lock, so two simultaneous starts cannot both go on.
    if (!music.running_music_jobs.insert(key).second) return;
  }
  {
    // Cleared only after the claim: a repeated start for a live job returns earlier and does not
    // undo that job's cancel.
    std::lock_guard lock(music.subs.cancelled_mutex);
    music.subs.cancelled_jobs.erase(key);
  }
  auto body = [&music, key, full_run] {
    const auto panic = run_guarded("music_queue_runner", [&] { music_queue_runner(music, key, full_run); });
    // A panic skips the release at the end of music_queue_runner, so it is made up for here.
    if (panic) leave_running(music, key);
  };
  const bool started = music.subs.start_thread ? music.subs.start_thread(body) : start_detached(body);
  if (!started) {
    leave_running(music, key);
    log_line("music: " + key + " — не удалось запустить задачу");
  }
}

void music_queue_runner(MusicState& music, const std::string& id, bool full_run) {
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) {
    leave_running(music, id);
    return;
  }
  set_music_stage(music, *folder, id, "queue");
  const auto error = music_engine_runner(music, *folder, full_run, id);
  if (!error) {
    update_music_state(music, *folder, [](json::Value& s) { s["err"] = ""; });
    set_music_stage(music, *folder, id, "done");
  } else if (error->code == "stopped") {
    set_music_stage(music, *folder, id, "stopped");
  } else {
    log_line("music: " + id + " — ошибка " + error->code + " " + error->text);
    update_music_state(music, *folder, [&](json::Value& s) {
      // `state` still names the step that failed, and must be read before "error" overwrites it
      // below; a failure while fitting gives `err_step` "fit".
      const auto st = s.find("state");
      const std::string step = st != s.end() && st->is_string() ? st->get<std::string>() : std::string();
      s["err"] = error->code;
      s["err_text"] = error->text;
      s["err_step"] = step;
    });
    set_music_stage(music, *folder, id, "error");
  }
  // Released last, so a new job for this id cannot start and then have its stage overwritten by
  // this one.
  leave_running(music, id);
}

}  // namespace zv::music
