#pragma once
// The subtitle editor: the engine module's `vidazodi` run with "editor" for one finished project.
// It serves a small HTTP API on 127.0.0.1 at a port it picks and names on standard output in a
// line "PORT <n>"; its standard error is appended to subs.log in the studio data folder, and it
// reports its work in the project's edit/status.json (see editor_watcher.h).
//
// Threads: launch_editor blocks its caller until the port line (or the wait's end); the output
// of every started editor is read to its end by a thread of its own (the state's `start_thread`
// when set), so the editor never blocks on a full pipe.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {

// The port of one output line: after trimming, "PORT " and then an unsigned decimal below 65536
// with an optional "+", spaces around it allowed; none for every other line.
std::optional<std::uint16_t> editor_port_line(std::string_view line);

// Starts the editor of project `id` in `folder` and waits for its port. Errors: "no_job",
// "no_engine", "no_styles", "spawn: <system text>", "no_port" (the process killed and
// reaped). On success the editor is in the state's table, in place of any entry there (a
// displaced editor is stopped), and its entry is given.
Result<EditorEntry> launch_editor(SubsState& state, const std::filesystem::path& folder, std::string_view id);

// Starts `body` on a thread of its own (the state's `start_thread` when set); false when it could
// not be started.
bool start_editor_thread(SubsState& state, std::function<void()> body);

}  // namespace zv::subs
