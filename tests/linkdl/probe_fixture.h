#pragma once
// A link downloader ready to probe: ready tools in a scratch link-download folder whose yt-dlp is
// the fake of tests/support/fake_ytdlp.py (answers per link from a scenario this rig writes,
// every run's arguments recorded), a throw-away home for the browsers' folders, a loopback
// service for thumbnails, another for the tools' releases (everything 404, so a self-update finds
// nothing), and the link commands bound to a dispatcher.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linkdl/commands.h"
#include "linkdl/keys.h"
#include "linkdl/store.h"
#include "tests/linkdl/store_fixture.h"
#include "tests/linkdl/tool_fixtures.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_home.h"

namespace zv::linkdl::testing {

namespace fs = std::filesystem;

inline json::Value data_fixture(const std::string& name) {
  return json::parse_json(zv::testing::read_text(std::string(ZV_TESTDATA_DIR) + "/linkdl/" + name)).value();
}

// Sets a file's modification time to `seconds` from now (negative: in the past).
inline void set_mtime_from_now(const fs::path& path, long seconds) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2] = {{now.tv_sec + seconds, now.tv_nsec}, {now.tv_sec + seconds, now.tv_nsec}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct ProbeRig {
  zv::testing::TempHome home;
  zv::testing::FakeService web;       // thumbnails
  zv::testing::FakeService releases;  // the tools' release locations: all 404
  StoreFolders f;
  fs::path w = f.work_dir;
  fs::path scenario_file = f.scratch.path() / "scenario.json";
  fs::path calls_file = f.scratch.path() / "calls.jsonl";
  json::Value links = json::Value::object();
  std::unique_ptr<Linkdl> linkdl;
  zv::testing::CommandHarness h;

  explicit ProbeRig(const std::function<void(LinkdlEnv&)>& adjust = {}) {
    write_script(w / "ytdlp" / "yt-dlp_macos",
                 "ZV_FAKE_YTDLP='" + scenario_file.string() + "' exec python3 '" + std::string(ZV_SOURCE_DIR) +
                     "/tests/support/fake_ytdlp.py' \"$@\"",
                 100001);
    fs::create_directories(w / "ytdlp" / "_internal");
    write_deno(w);
    write_scenario();
    LinkdlEnv env = f.env();
    env.sources.ytdlp_release = releases.base_url() + "/yt/";
    env.sources.deno_release = releases.base_url() + "/deno/";
    if (adjust) adjust(env);
    linkdl = std::make_unique<Linkdl>(env);
    register_linkdl_commands(h.d(), *linkdl);
  }
  ~ProbeRig() {
    // The store's threads end before the home goes.
    linkdl.reset();
  }

  void write_scenario() {
    json::Value scenario = {{"calls", calls_file.string()}, {"links", links}};
    (void)files::write_file(scenario_file, json::to_json_text(scenario));
  }
  // What the fake answers for `link` (the normalised link it is given after "--").
  void serve(const std::string& link, json::Value entry) {
    links[link] = std::move(entry);
    write_scenario();
  }
  // A description for the fake to print.
  static json::Value describe(json::Value description) { return json::Value{{"description", std::move(description)}}; }

  // Each run's arguments, oldest first.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(calls_file);
    for (std::string line; std::getline(in, line);) {
      if (auto v = json::parse_json(line)) out.push_back((*v)["args"].get<std::vector<std::string>>());
    }
    return out;
  }
  // The browser each run was given ("" for none).
  std::vector<std::string> browsers_tried() const {
    std::vector<std::string> out;
    for (const auto& args : calls()) {
      std::string browser;
      for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--cookies-from-browser") browser = args[i + 1];
      }
      out.push_back(browser);
    }
    return out;
  }

  // Makes the folder that marks a browser as installed.
  void install_browser(const std::string& name) {
    static const std::map<std::string, std::string> folders = {
        {"chrome", ".config/google-chrome"},  {"chromium", ".config/chromium"}, {"firefox", ".mozilla/firefox"},
        {"brave", ".config/BraveSoftware/Brave-Browser"}, {"edge", ".config/microsoft-edge"},
        {"opera", ".config/opera"},           {"vivaldi", ".config/vivaldi"}};
    fs::create_directories(home.path() / folders.at(name));
  }

  zv::testing::Answer probe(const std::string& text) { return h.call("linkdl_probe", json::Value{{"url", text}}); }
  LinkdlStore& store() { return linkdl->store(); }
  fs::path cache_file(const std::string& link) const { return probe_cache_path(w, probe_key(link)); }
};

// The error text of a failed command, read as its JSON object.
inline json::Value error_object(const zv::testing::Answer& answer) {
  if (answer.ok || !answer.value.is_string()) return nullptr;
  auto parsed = json::parse_json(answer.value.get<std::string>());
  return parsed ? *parsed : json::Value();
}

}  // namespace zv::linkdl::testing
