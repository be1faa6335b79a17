#include "music/commands.h"

#include "commands/reply.h"
#include "music/job_queue.h"
#include "subs/engine_runner.h"
#include "subs/project_store.h"

namespace zv::music {

void register_music_commands(commands::Dispatcher& d, MusicState& music) {
  d.bind("music_run", music, cmd::music_run);
  d.bind("music_cancel", music, cmd::music_cancel);
}

}  // namespace zv::music

namespace zv::music::cmd {

Result<json::Value> music_run(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  // The words step's progress events go out once a music command has run.
  music.subs.app_handle_set.store(true, std::memory_order_release);
  const std::string& id = a.text("id");
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  if (music_job_running(music, id)) return error("busy");

  const auto& own = a.get<std::vector<json::Value>>("own");
  json::Value kept = json::Value::array();
  for (std::size_t i = 0; i < own.size() && i < kMaxOwnTracks; ++i) kept.push_back(own[i]);
  const bool one = a.opt<bool>("one").value_or(false);
  update_music_state(music, *folder, [&](json::Value& s) {
    s["own"] = std::move(kept);
    s["one"] = one;
    s["err"] = "";
  });
  start_music_job(music, id, true);
  return commands::reply::nothing();
}

Result<json::Value> music_cancel(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  subs::cancel_job(music.subs, a.text("id"));
  return commands::reply::nothing();
}

}  // namespace zv::music::cmd
