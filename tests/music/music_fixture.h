#pragma once
// A music state over a scratch engine side, the fake vendor service, a scripted stand-in fit
// engine and cloud files served from a scratch folder.
//
// The stand-in engine prints the lines of fit.txt in the project folder ("sleep N" pauses
// instead) and records its arguments and environment in the music folder; its words step prints
// words_step.txt beside it.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "music/job_queue.h"
#include "music/music_state.h"
#include "records/files.h"
#include "tests/subs/subs_fixture.h"
#include "tests/support/fake_service.h"

namespace zv::music::testing {

inline constexpr const char* kStandInEngine = R"(#!/bin/sh
if [ "$1" = subs ]; then cat "$(dirname "$0")/words_step.txt" 2>/dev/null; exit 0; fi
printf '%s\n' "$@" > "$3/music/engine_args"
env > "$3/music/engine_env"
[ -f "$3/fit.txt" ] || exit 0
while IFS= read -r line; do
  case "$line" in
    "sleep "*) sleep "${line#sleep }" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$3/fit.txt"
)";

struct MusicFixture : subs::testing::SubsFixture {
  zv::testing::FakeService service;
  MusicState music{state};

  MusicFixture() {
    state.service_url = [url = service.base_url()] { return url; };
    music.cloud_download = [root = scratch.path()](const std::string& file) -> Result<std::string> {
      const auto p = root / "cloud" / file;
      if (!std::filesystem::is_regular_file(p)) return error("HTTP 404");
      return p.string();
    };
    music.unix_seconds = [] { return std::int64_t{86400} * 20000 + 5; };
  }
  ~MusicFixture() { wait_idle(); }

  void install_engine(bool with_script = true) {
    const auto dir = studio() / "helper" / "vidazodi";
    write(dir / "vidazodi", kStandInEngine);
    std::filesystem::permissions(dir / "vidazodi", std::filesystem::perms::owner_all);
    if (with_script) write(dir / "_internal" / "music" / "zvmusic.py", "# stand-in\n");
    write(dir / "_internal" / "subs" / "studio_subs.py", "# stand-in\n");
  }
  void add_cloud_file(const std::string& name) { write(scratch.path() / "cloud" / name, "RIFF"); }
  std::filesystem::path own_file(const std::string& name) {
    const auto p = scratch.path() / "own" / name;
    write(p, "RIFF");
    return p;
  }

  void reply_with(const json::Value& body, int status = 200) {
    service.on("POST", "/api_studio_music.php", zv::testing::Reply{status, json::to_json_text(body)});
  }

  json::Value state_of(const std::filesystem::path& project) { return read(project / "music" / "state.json"); }

  // The stages sent for `id`, in order.
  std::vector<std::string> stages(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : events->named("music-progress")) {
      if (e.payload["id"] != id) continue;
      const std::string s = e.payload["stage"].get<std::string>();
      if (out.empty() || out.back() != s) out.push_back(s);
    }
    return out;
  }

  bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  bool wait_idle() {
    return wait_until([&] {
      std::lock_guard lock(music.running_mutex);
      return music.running_music_jobs.empty();
    });
  }
};

}  // namespace zv::music::testing
