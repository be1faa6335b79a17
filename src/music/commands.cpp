/*
 * Binds the music commands to their names and carries them out on one shared MusicState. Placing,
 * unplacing, rerolling and refitting go straight to their own routines. music_run and music_volume
 * first find the project folder and refuse a project whose job is running, then write the request
 * into the project's state and start a job. Failures come back as error replies, and a command
 * with no answer of its own replies with nothing.
 */
#include "music/commands.h"

#include "commands/reply.h"
#include <algorithm>
#include <variant>

#include "music/job_queue.h"
#include "music/placement.h"
#include "music/reroll.h"
#include "music/service_client.h"
#include "music/state_report.h"
#include "subs/engine_runner.h"
#include "subs/project_store.h"

namespace zv::music {

void register_music_commands(commands::Dispatcher& d, MusicState& music) {
  d.bind("music_run", music, cmd::music_run);
  d.bind("music_cancel", music, cmd::music_cancel);
  d.bind("music_state", music, cmd::music_state);
  d.bind("music_place", music, cmd::music_place);
  d.bind("music_unplace", music, cmd::music_unplace);
  d.bind("music_reroll", music, cmd::music_reroll);
  d.bind("music_refit", music, cmd::music_refit);
  d.bind("music_volume", music, cmd::music_volume);
  d.bind("music_quota", music, cmd::music_quota);
}

}  // namespace zv::music

namespace zv::music::cmd {

Result<json::Value> music_run(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  // The words step's progress events go out once a music command has run.
  music.subs.app_handle_set.store(true, std::memory_order_release);
  const std::string& id = a.text("id");
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  // Tested before the state is touched, so a refused call leaves the stored settings as they were.
  if (music_job_running(music, id)) return error("busy");

  const auto& own = a.get<std::vector<json::Value>>("own");
  json::Value kept = json::Value::array();
  // Tracks beyond kMaxOwnTracks are dropped without an error, and the order of the kept ones
  // stays.
  for (std::size_t i = 0; i < own.size() && i < kMaxOwnTracks; ++i) kept.push_back(own[i]);
  const bool one = a.opt<bool>("one").value_or(false);
  // The settings are stored before the job starts. Clearing `err` removes the message of an
  // earlier run. The change moves `kept` out, so it can deliver the list only once.
  update_music_state(music, *folder, [&](json::Value& s) {
    s["own"] = std::move(kept);
    s["one"] = one;
    s["err"] = "";
  });
  start_music_job(music, id, true);
  return commands::reply::nothing();
}

Result<json::Value> music_cancel(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  // The id goes to the cancel without a folder lookup, and the reply is the same whether or not a
  // job was running.
  subs::cancel_job(music.subs, a.text("id"));
  return commands::reply::nothing();
}

Result<json::Value> music_state(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  const std::string& id = a.text("id");
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  return music_state_report(music, id, *folder);
}

Result<json::Value> music_place(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  return place_music_job(music, a.text("id"));
}

Result<json::Value> music_unplace(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  return unplace_music_job(music, a.text("id"));
}

Result<json::Value> music_reroll(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  // `n` is read as an unsigned 64-bit number and passed on without a range check here.
  return music_reroll_worker(music, a.text("id"), static_cast<std::size_t>(a.get<std::uint64_t>("n")));
}

Result<json::Value> music_refit(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  return music_refit_job(music, a.text("id"));
}

Result<json::Value> music_volume(MusicState& music, commands::Context&, const commands::CallArgs& a) {
  const std::string& id = a.text("id");
  const auto folder = subs::project_dir(music.subs, id);
  if (!folder) return error(folder.error());
  if (music_job_running(music, id)) return error("busy");
  // A value outside the range is moved to the nearer bound and not refused, so the stored one can
  // differ from the one sent.
  const double under = std::clamp(a.get<double>("under"), kMinUnder, kMaxUnder);
  bool planned = false;
  update_music_state(music, *folder, [&](json::Value& s) {
    s["under"] = under;
    // Read within the same change that stores the volume, so both concern the same state. A
    // missing, non-array or empty `sections` means there is no plan yet.
    const auto sections = s.find("sections");
    planned = sections != s.end() && sections->is_array() && !sections->empty();
  });
  // Without a plan the volume is only stored. With one a job is started, with false where
  // music_run passes true.
  if (planned) start_music_job(music, id, false);
  return commands::reply::nothing();
}

Result<json::Value> music_quota(MusicState& music, commands::Context&, const commands::CallArgs&) {
  json::Value request = json::Value::object();
  request["left"] = 1;
  auto reply = music_service_call(music.subs, std::move(request));
  // The reply holds either a job error or the service's JSON. Of an error only the code is passed
  // on; the JSON is returned as it came.
  if (const auto* failed = std::get_if<subs::JobError>(&reply)) return error(failed->code);
  return std::get<json::Value>(std::move(reply));
}

}  // namespace zv::music::cmd
