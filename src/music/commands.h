#pragma once
// Music fitting's commands. Their bodies are named like the commands in zv::music::cmd.
#include "commands/dispatcher.h"
#include "music/music_state.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::music {
// Binds the commands; `music` must outlive the dispatcher's calls.
void register_music_commands(commands::Dispatcher& d, MusicState& music);

// The range `under` (how far the music stays below the voice) is kept in.
inline constexpr double kMinUnder = 4;
inline constexpr double kMaxUnder = 24;

// The entries of `own` the job keeps.
inline constexpr std::size_t kMaxOwnTracks = 3000;
}  // namespace zv::music

namespace zv::music::cmd {
Result<json::Value> music_run(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_cancel(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_state(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_place(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_unplace(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_reroll(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_refit(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_volume(MusicState&, commands::Context&, const commands::CallArgs&);
Result<json::Value> music_quota(MusicState&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::music::cmd
