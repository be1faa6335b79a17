// Probing a link against running yt-dlp -J for it, which is what the probe would otherwise cost
// every time:
//  - a warm probe (the description from the probe cache) against one yt-dlp run (goal: at least
//    100x faster);
//  - a cold probe, whose yt-dlp is a stand-in printing a 500 KB description, against that stand-in
//    run alone: the difference is the probe's own work (parse, cache write, formats, offers, reply;
//    goal: under 20 ms);
//  - for scale, Debian's yt-dlp -J on a clip page of the loopback media server, when installed.
//
//   build/bench/zv_probe_bench [cold runs, 20] [warm runs, 200]

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "linkdl/keys.h"
#include "linkdl/link_probe.h"
#include "linkdl/store.h"
#include "records/files.h"
#include "records/json.h"
#include "tests/linkdl/tool_fixtures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// CPU time of the calling thread: the probe's own work, whatever else the machine runs.
double thread_cpu_ms() {
  struct timespec t {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double timed_shell_ms(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return ms_since(start);
}

// The video-site fixture with its formats repeated (new ids) until the text passes `bytes`.
std::string large_description(std::size_t bytes) {
  auto text = zv::files::read_file(fs::path(ZV_SOURCE_DIR) / "tests/data/linkdl/video_site.json");
  zv::json::Value d = zv::json::parse_json(*text).value();
  d.erase("thumbnail");
  const zv::json::Value formats = d["formats"];
  for (int round = 1; zv::json::to_json_text(d).size() < bytes; ++round) {
    for (zv::json::Value f : formats) {
      f["format_id"] = f["format_id"].get<std::string>() + "-" + std::to_string(round);
      f["url"] = f["url"].get<std::string>() + "?sig=" + std::string(200, 'a' + round % 26);
      d["formats"].push_back(std::move(f));
    }
  }
  return zv::json::to_json_text(d);
}

}  // namespace

int main(int argc, char** argv) {
  const int cold_runs = argc > 1 ? std::stoi(argv[1]) : 20;
  const int warm_runs = argc > 2 ? std::stoi(argv[2]) : 200;
  char pattern[] = "/tmp/zv-probe-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path work = root / "linkdl";
  setenv("HOME", (root / "home").c_str(), 1);  // no browsers
  unsetenv("XDG_CONFIG_HOME");

  const std::string description = large_description(500 * 1024);
  (void)zv::files::write_file(root / "description.json", description + "\n");
  zv::linkdl::testing::write_script(work / "ytdlp" / "yt-dlp_macos", "exec cat '" + (root / "description.json").string() + "'",
                                    100001);
  fs::create_directories(work / "ytdlp" / "_internal");
  zv::linkdl::testing::write_deno(work);

  zv::linkdl::LinkdlEnv env;
  env.store_dir = root / "app";
  env.work_dir = work;
  env.music_dir = root / "music";
  env.sources.ytdlp_release = "http://127.0.0.1:9/";
  env.sources.deno_release = "http://127.0.0.1:9/";
  zv::linkdl::LinkdlStore store(env);
  store.mark_tools_checked();  // no daily update during the runs

  const std::string link = "https://www.youtube.com/watch?v=aqz-KE-bpKQ";
  const fs::path cache = zv::linkdl::probe_cache_path(work, zv::linkdl::probe_key(link));
  const std::string tool = "'" + (work / "ytdlp" / "yt-dlp_macos").string() + "' -J -- '" + link + "' > /dev/null";

  std::vector<double> tool_ms, cold_ms, warm_ms, cold_cpu_ms;
  std::size_t qualities = 0;
  for (int i = 0; i < cold_runs; ++i) {
    tool_ms.push_back(timed_shell_ms(tool));
    fs::remove(cache);
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    auto probed = zv::linkdl::linkdl_probe_link(store, link);
    const std::string reply = zv::json::to_json_text(zv::ld_probe_to_json(*probed.probe));
    cold_ms.push_back(ms_since(start));
    cold_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
    qualities = probed.probe->qualities.size();
  }
  for (int i = 0; i < warm_runs; ++i) {
    const auto start = Clock::now();
    auto probed = zv::linkdl::linkdl_probe_link(store, link);
    const std::string reply = zv::json::to_json_text(zv::ld_probe_to_json(*probed.probe));
    warm_ms.push_back(ms_since(start));
  }
  const double tool_median = median(tool_ms);
  const double cold_median = median(cold_ms);
  const double warm_median = median(warm_ms);
  std::printf("description: %zu bytes, %zu formats, %zu qualities offered\n", description.size(),
              zv::json::parse_json(description)->at("formats").size(), qualities);
  std::printf("stand-in yt-dlp -J alone: %8.2f ms (median of %d)\n", tool_median, cold_runs);
  std::printf("cold probe:               %8.2f ms, own work %.2f ms beyond the run (goal < 20 ms), %.2f ms CPU of the "
              "probing thread\n",
              cold_median, cold_median - tool_median, median(cold_cpu_ms));
  std::printf("warm probe (cache hit):   %8.3f ms (median of %d), %.0fx faster than the run (goal >= 100x)\n",
              warm_median, warm_runs, tool_median / warm_median);

  // Debian's yt-dlp on the media server's clip page, for scale. The server runs until its
  // standard input closes.
  if (std::system("command -v yt-dlp > /dev/null") == 0) {
    int to_server[2];
    int from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) return 1;
    const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/support/media_server.py";
    const std::string media = (root / "media").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(to_server[0], 0);
      ::dup2(from_server[1], 1);
      ::close(to_server[1]);
      ::close(from_server[0]);
      ::execlp("python3", "python3", script.c_str(), media.c_str(), "--clip", "clip.mp4", "20", nullptr);
      ::_exit(127);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    FILE* out = ::fdopen(from_server[0], "r");
    char base[128] = {};
    if (out && std::fgets(base, sizeof base, out)) {
      std::string url(base);
      while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
      url += "/watch/clip.mp4";
      std::vector<double> real_ms;
      for (int i = 0; i < 3; ++i) {
        real_ms.push_back(timed_shell_ms("yt-dlp --ignore-config --no-playlist --cache-dir '" + (root / "ytcache").string() +
                                         "' -J --flat-playlist --no-progress -- '" + url + "' > /dev/null 2>&1"));
      }
      std::printf("Debian yt-dlp -J, loopback clip page: %8.2f ms (median of 3): %.0fx a warm probe\n",
                  median(real_ms), median(real_ms) / warm_median);
    }
    ::close(to_server[1]);
    if (out) std::fclose(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
