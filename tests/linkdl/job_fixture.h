#pragma once
// A link downloader that runs real download jobs: the probe rig's fake yt-dlp (which also
// "downloads", writing one file per format), the program's job runner, and a mux helper chosen
// through ZV_LINK_PY/ZV_LINK_SCRIPT: the fake of tests/support/fake_linkmux.py (arguments and the
// headers file's mode recorded) or our own services/footage/linkmux.py.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "linkdl/job.h"
#include "tests/linkdl/probe_fixture.h"

namespace zv::linkdl::testing {

// Sets or unsets an environment variable for the scope.
class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnvVar() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline json::Value format(std::string id, std::string ext, std::string vcodec, std::string acodec, unsigned height,
                          std::string protocol = "https", std::uint64_t size = 1000) {
  json::Value f = {{"format_id", id},       {"ext", ext},         {"vcodec", vcodec},
                   {"acodec", acodec},      {"protocol", protocol}, {"url", "https://media.example/" + id},
                   {"filesize", size}};
  if (height) {
    f["height"] = height;
    f["width"] = height * 16 / 9;
  }
  return f;
}

struct JobRig : ProbeRig {
  fs::path mux_log = f.scratch.path() / "mux.jsonl";
  ScopedEnvVar py{"ZV_LINK_PY", "/usr/bin/python3"};
  ScopedEnvVar script{"ZV_LINK_SCRIPT", std::string(ZV_SOURCE_DIR) + "/tests/support/fake_linkmux.py"};
  ScopedEnvVar log{"ZV_FAKE_LINKMUX_LOG", mux_log.string()};
  ScopedEnvVar mode{"ZV_FAKE_LINKMUX", std::nullopt};
  json::Value download_plan = json::Value::object();

  JobRig() : ProbeRig([](LinkdlEnv& env) { env.run_job = linkdl_run_job; }) {}

  // A probed link: its description in the fresh probe cache (and served to a new probe); the key.
  std::string put_link(const std::string& link, json::Value formats, double duration = 20,
                       std::string title = "Клип") {
    json::Value d = {{"id", "v1"},           {"title", title},   {"webpage_url", link}, {"original_url", link},
                     {"extractor_key", "Generic"}, {"duration", duration}, {"formats", std::move(formats)}};
    const fs::path cache = probe_cache_path(w, probe_key(link));
    fs::create_directories(cache.parent_path());
    (void)files::write_file(cache, json::to_json_text(d));
    serve(link, describe(d));
    return probe_key(link);
  }
  void plan_download(json::Value plan) {
    download_plan = std::move(plan);
    json::Value scenario = {{"calls", calls_file.string()}, {"links", links}, {"download", download_plan}};
    (void)files::write_file(scenario_file, json::to_json_text(scenario));
  }
  zv::testing::Answer start(const std::string& key, json::Value opts = json::Value::object()) {
    return h.call("linkdl_start", json::Value{{"key", key}, {"opts", std::move(opts)}});
  }
  // Starts and waits for the job to finish; the job as it ended.
  LdItem run(const std::string& key, json::Value opts = json::Value::object()) {
    auto answer = start(key, std::move(opts));
    if (!answer.ok) {
      LdItem failed;
      failed.err = "start failed: " + answer.value.dump();
      return failed;
    }
    const std::string id = answer.value["id"].get<std::string>();
    std::optional<LdItem> item;
    eventually([&] {
      item = store().linkdl_find_item(id);
      return item && is_finished_state(item->state);
    }, 30s);
    return item.value_or(LdItem{});
  }
  std::vector<json::Value> mux_runs() const {
    std::vector<json::Value> out;
    std::ifstream in(mux_log);
    for (std::string line; std::getline(in, line);) {
      if (auto v = json::parse_json(line)) out.push_back(*v);
    }
    return out;
  }
  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& args : calls()) n += std::count(args.begin(), args.end(), "--load-info-json");
    return n;
  }
  fs::path download_dir() { return fs::path(store().dir()); }
};

}  // namespace zv::linkdl::testing
