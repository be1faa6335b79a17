#pragma once
// Music jobs: one detached thread per project id, alive from start_music_job until the thread has
// recorded its end. The threads take turns through the music engine lock (first come, first
// served); a waiting job shows the stage "queue". The final stage is "done", "stopped" (the job
// was cancelled; its last error stays) or "error" with `err`, `err_text` and `err_step`.
//
// Threads: start_music_job from command bodies; the lock of the running set is never held while
// waiting for anything else.

#include <string>
#include <string_view>

#include "music/music_state.h"

namespace zv::music {

// Starts the job thread unless one is alive for the id; clears an earlier cancel of the id.
void start_music_job(MusicState& music, std::string_view id, bool full_run);

// The body of a job thread.
void music_queue_runner(MusicState& music, const std::string& id, bool full_run);

bool music_job_running(MusicState& music, std::string_view id);

}  // namespace zv::music
