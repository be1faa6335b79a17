#pragma once
// The stand-in subtitle engine (tests/support/fake-subs-engine/vidazodi) installed where the
// program looks for the module: helper/vidazodi/ under a studio data folder, with the
// _internal/subs/studio_subs.py marker unless told otherwise. Its behaviour per step is scripted
// by fake.json beside it; its calls are recorded in calls.jsonl.
#include <filesystem>
#include <vector>

#include "records/json.h"

namespace zv::testing {

enum class EngineMarker { with_script, without_script };

// Installs the engine under `studio_dir`; returns the executable's path.
std::filesystem::path install_fake_subs_engine(const std::filesystem::path& studio_dir,
                                               EngineMarker marker = EngineMarker::with_script);
// Writes fake.json: {"steps": {step: plan, ...}}.
void set_fake_subs_plan(const std::filesystem::path& studio_dir, const json::Value& steps);
// Every call so far: {"args", "env", "cwd"}.
std::vector<json::Value> fake_subs_calls(const std::filesystem::path& studio_dir);
// The small style catalogue of the fake module, copied into <studio_dir>/subs.
void install_fake_style_catalog(const std::filesystem::path& studio_dir);

}  // namespace zv::testing
