#pragma once
// Runs the mux helper (linkmux.py, engine.h) for one job: it joins picture and sound, converts to
// H.264 for the editor, takes the sound alone or cuts a part, and answers on its line protocol
// ("P <fraction>", "OK <path>", "ERR <text>"). The job shows the given stage while it runs.
//
// Threads: blocking, on the queue worker's thread; the engine-changed flag may be set from any.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "linkdl/errors.h"

namespace zv::linkdl {

class LinkdlStore;

// Set just before a running helper is killed because the helper bundle is being replaced.
extern std::atomic<bool> linkdl_engine_changed;

// The output path, the inputs, "--audio", "--h264", "--from S --to E" (three decimals).
std::vector<std::string> build_linkmux_args(const std::filesystem::path& output,
                                            const std::vector<std::string>& inputs, bool audio_only, bool recode,
                                            bool cut, double start, double end);

struct MuxResult {
  std::optional<std::filesystem::path> path;
  LdError error;
};

// The helper's file, or the failure: "no_engine", "canceled", "interrupted", the silence code
// ("slow" reading the network after 90 s, "unknown" on local files after 300 s) with
// "движок замолчал", or the class of its error output ("disk", "network", else "unknown"). An OK
// path that exists is success whatever the exit status.
MuxResult run_linkmux(LinkdlStore& store, const std::string& id, std::vector<std::string> args,
                      const std::string& stage, bool network_input);

}  // namespace zv::linkdl
