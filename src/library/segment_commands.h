#pragma once
// The command that cuts a loop or a best moment out of a music track (library/music_segment.h).

#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

// The body, named like its command; bound by register_library_commands (library/commands.h).
namespace zv::library::cmd {
// {out, start, end, bpm, bars}, or the worker's error text unchanged.
Result<json::Value> music_segment(commands::Context&, const commands::CallArgs&);
}  // namespace zv::library::cmd
