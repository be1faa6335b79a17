/*
 * Sets up a scripted engine on disk and exchanges data with it through files in its folder.
 * Install first, since writing the plan does not create that folder; then run the code under test
 * and read the calls back.
 */
#include "tests/support/fake_subs_engine.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zv::testing {
namespace fs = std::filesystem;

namespace {
const fs::path kSource = fs::path(ZV_SOURCE_DIR) / "tests" / "support" / "fake-subs-engine";

fs::path engine_dir(const fs::path& studio_dir) { return studio_dir / "helper" / "vidazodi"; }
}  // namespace

fs::path install_fake_subs_engine(const fs::path& studio_dir, EngineMarker marker) {
  const auto dir = engine_dir(studio_dir);
  fs::create_directories(dir);
  fs::copy_file(kSource / "vidazodi", dir / "vidazodi", fs::copy_options::overwrite_existing);
  std::error_code ec;
  // Removes the link left by an earlier install, not the fixtures it points to; creating the new
  // link would throw if the name were still taken.
  fs::remove(dir / "fixtures", ec);
  fs::create_directory_symlink(kSource / "fixtures", dir / "fixtures");
  if (marker == EngineMarker::with_script) {
    fs::create_directories(dir / "_internal" / "subs");
    std::ofstream(dir / "_internal" / "subs" / "studio_subs.py") << "# the engine finds its steps here\n";
  }
  return dir / "vidazodi";
}

void set_fake_subs_plan(const fs::path& studio_dir, const json::Value& steps) {
  json::Value plan = json::Value::object();
  plan["steps"] = steps;
  // The temporary stream closes at the end of this statement, so the plan is on disk before any
  // engine starts.
  std::ofstream(engine_dir(studio_dir) / "fake.json") << json::to_json_text(plan);
}

std::vector<json::Value> fake_subs_calls(const fs::path& studio_dir) {
  std::vector<json::Value> calls;
  // If no calls file exists, the first getline fails and the result is an empty list; a malformed
  // line throws instead.
  std::ifstream in(engine_dir(studio_dir) / "calls.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto v = json::parse_json(line);
    if (!v) throw std::runtime_error("calls.jsonl: " + v.error());
    calls.push_back(std::move(*v));
  }
  return calls;
}

void install_fake_style_catalog(const fs::path& studio_dir) {
  fs::create_directories(studio_dir / "subs");
  fs::copy(kSource / "catalog", studio_dir / "subs",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace zv::testing
