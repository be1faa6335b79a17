// A whole link download against yt-dlp alone: linkdl_start (through the dispatcher) to the job's
// "done" for a 200 MB H.264/AAC MP4 served by the loopback media server, with Debian's yt-dlp
// behind the installed tools' wrapper and our mux helper, against the same yt-dlp download
// command run in a shell. Goal: within 1.05x of yt-dlp alone.
//
//   build/bench/zv_linkdl_job_bench [runs, 3] [megabytes, 200]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "linkdl/commands.h"
#include "linkdl/formats.h"
#include "linkdl/job.h"
#include "linkdl/keys.h"
#include "linkdl/store.h"
#include "records/files.h"
#include "records/json.h"
#include "tests/linkdl/tool_fixtures.h"
#include "tests/support/command_harness.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes its own copy, so the caller's run order is kept. With an even count it gives the upper of
// the two middle values: 4 runs read index 2, the third smallest. At least one value is needed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Single-quotes a word for the shell. A quote inside closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s' and nothing else in the word is expanded.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Ends the whole benchmark on any nonzero status, since each later step builds on the files the
// command leaves behind.
void must(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 3;
  const int megabytes = argc > 2 ? std::stoi(argv[2]) : 200;
  if (std::system("command -v yt-dlp > /dev/null && command -v ffmpeg > /dev/null") != 0) {
    std::fprintf(stderr, "needs Debian's yt-dlp and ffmpeg\n");
    return 1;
  }
  char pattern[] = "/tmp/zv-job-bench-XXXXXX";
  // mkdtemp writes the chosen name back into the array, which is why the pattern is a mutable char
  // array and why root is taken from it only afterwards.
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path work = root / "linkdl";
  const fs::path media = root / "media";
  fs::create_directories(media);
  // These changes come before any child is started, so the shell commands, the media server and
  // yt-dlp inherit the temporary home as well.
  setenv("HOME", (root / "home").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  setenv("ZV_LINK_PY", "/usr/bin/python3", 1);  // the mux helper of the source tree
  unsetenv("ZV_LINK_SCRIPT");

  // A 10 s clip at a high rate, looped without re-encoding until it is large enough.
  const std::string support = std::string(ZV_SOURCE_DIR) + "/tests/support";
  must("cd " + quoted(media.string()) + " && python3 -c " +
       quoted("import sys; sys.path.insert(0, '" + support + "'); from media_server import generate_clip; "
              "generate_clip('.', 'part.mp4', seconds=10, width=1280, height=720, dash=False)") +
       " && ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f lavfi -i "
       "sine=frequency=440:duration=10 -c:v libx264 -preset ultrafast -b:v 40M -maxrate 40M -bufsize 40M "
       "-c:a aac -shortest piece.mp4");
  // The encoder only aims at its bit rate (40 Mbit/s for 10 s is about 50 MB), so the loop count
  // comes from the size really written.
  const auto piece = fs::file_size(media / "piece.mp4");
  // -stream_loop counts the repeats after the first pass, so the file holds loops + 1 copies. A 50
  // MB piece and a target of 200 give 4 loops, 5 copies and a 50 s clip, which is the length the
  // metadata below states. The cast comes first so that the product is formed in 64 bits.
  const int loops = static_cast<int>(static_cast<std::uint64_t>(megabytes) * 1000000 / piece);
  must("cd " + quoted(media.string()) + " && ffmpeg -v error -y -stream_loop " + std::to_string(loops) +
       " -i piece.mp4 -c copy -movflags +faststart big.mp4");
  (void)zv::files::write_file(media / "big.mp4.meta.json",
                              R"({"title": "Большой клип", "seconds": )" + std::to_string((loops + 1) * 10) +
                                  R"(, "width": 1920, "height": 1080, "poster": "part.jpg"})");
  std::printf("media: %.1f MB\n", static_cast<double>(fs::file_size(media / "big.mp4")) / 1e6);

  // The server runs until its standard input closes.
  int to_server[2];
  int from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) return 1;
  const std::string script = support + "/media_server.py";
  const pid_t server = ::fork();
  // The child must drop its copy of to_server's write end. While it held one, its standard input
  // would never reach end of file and the server would not stop.
  if (server == 0) {
    ::dup2(to_server[0], 0);
    ::dup2(from_server[1], 1);
    ::close(to_server[1]);
    ::close(from_server[0]);
    ::execlp("python3", "python3", script.c_str(), media.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  FILE* out = ::fdopen(from_server[0], "r");
  char base[128] = {};
  // Blocks until the server prints its first line, the base address that every link here is built
  // on. A server that dies early gives end of file instead, because the parent has closed its own
  // copy of the write end.
  if (!out || !std::fgets(base, sizeof base, out)) return 1;
  std::string link(base);
  while (!link.empty() && (link.back() == '\n' || link.back() == '\r')) link.pop_back();
  link += "/watch/big.mp4";

  // Debian's yt-dlp predates --js-runtimes (the program's first argument pair) and
  // --progress-delta (a download's): both are dropped with their values, in both runs alike.
  zv::linkdl::testing::write_script(work / "ytdlp" / "yt-dlp_macos",
                                    "if [ \"$1\" = --js-runtimes ]; then shift 2; fi\nskip=0\nfor a do\n  shift\n"
                                    "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
                                    "  if [ \"$a\" = --progress-delta ]; then skip=1; continue; fi\n"
                                    "  set -- \"$@\" \"$a\"\ndone\nexec yt-dlp \"$@\"",
                                    100001);
  fs::create_directories(work / "ytdlp" / "_internal");
  zv::linkdl::testing::write_deno(work);

  zv::linkdl::LinkdlEnv env = zv::linkdl::linkdl_program_env();
  env.store_dir = root / "app";
  env.work_dir = work;
  env.music_dir = root / "music";
  // Loopback addresses for both releases, so an attempt to fetch a tool cannot leave the machine.
  env.sources.ytdlp_release = "http://127.0.0.1:9/";
  env.sources.deno_release = "http://127.0.0.1:9/";
  {
    // Declared before the harness, whose dispatcher gets commands bound to this object: locals are
    // destroyed in reverse order, so the harness goes first. The enclosing block also ends both
    // while the media server is still running.
    zv::linkdl::Linkdl linkdl(env);
    zv::testing::CommandHarness h;
    zv::linkdl::register_linkdl_commands(h.d(), linkdl);
    // Keeps the periodic tool update out of the timed runs.
    linkdl.store().mark_tools_checked();
    // The probe has to come first: it yields the key that linkdl_start takes and leaves the
    // description in the cache file that the bare yt-dlp runs read.
    auto probed = h.call("linkdl_probe", zv::json::Value{{"url", link}}, nullptr, std::chrono::seconds(300));
    if (!probed.ok) {
      std::fprintf(stderr, "probe failed: %s\n", probed.value.dump().c_str());
      return 1;
    }
    const std::string key = probed.value["key"].get<std::string>();
    const fs::path cache = zv::linkdl::probe_cache_path(work, key);
    const auto description = zv::json::parse_json(*zv::files::read_file(cache)).value();
    const auto formats = zv::linkdl::parse_formats(description);
    // The bare runs are given this same selection, so both sides are meant to fetch the same
    // streams.
    const auto chosen = zv::linkdl::choose_job_formats(formats, 0, false);
    const bool direct = zv::linkdl::is_direct_download(*chosen.formats, false, false);
    std::printf("format %s, %s\n", chosen.formats->selection().c_str(),
                direct ? "a direct download (no mux helper)" : "through the mux helper");

    std::vector<double> job_ms, tool_ms;
    for (int i = 0; i < runs; ++i) {
      // yt-dlp alone: the job's own download command into a fresh folder.
      const fs::path alone = root / ("alone-" + std::to_string(i));
      auto command = zv::linkdl::ytdlp_command(work);
      std::string shell = quoted(command.program.string());
      for (const auto& a : command.args) shell += " " + quoted(a);
      for (const auto& a : zv::linkdl::ytdlp_download_args(std::nullopt, cache, chosen.formats->selection(), alone))
        shell += " " + quoted(a);
      // The clock starts once the command text is complete. The figure still includes starting the
      // shell and the yt-dlp wrapper, and removing the folder falls outside it.
      const auto t0 = Clock::now();
      must(shell + " > /dev/null 2>&1");
      tool_ms.push_back(ms_since(t0));
      fs::remove_all(alone);

      const auto t1 = Clock::now();
      auto started = h.call("linkdl_start", zv::json::Value{{"key", key}, {"opts", zv::json::Value::object()}});
      const std::string id = started.value["id"].get<std::string>();
      std::optional<zv::LdItem> item;
      // Polls every 2 ms, both while the item is not yet in the store and while it is unfinished,
      // so a job's time can read a few milliseconds high. The loop ends on failure states too,
      // hence the check for "done" below.
      while (!(item = linkdl.store().linkdl_find_item(id)) || !zv::linkdl::is_finished_state(item->state))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      job_ms.push_back(ms_since(t1));
      if (item->state != "done") {
        std::fprintf(stderr, "job ended %s %s\n", item->err.c_str(), item->why.c_str());
        return 1;
      }
      // Removes the result after the clock has stopped, so downloads do not pile up and the next
      // job does not meet this one's file.
      fs::remove(item->path);
    }
    const double job = median(job_ms);
    const double tool = median(tool_ms);
    std::printf("yt-dlp alone:           %9.1f ms (median of %d)\n", tool, runs);
    // The ratio divides the medians: 2060 ms against 2000 ms prints 1.030x. The goal is only
    // printed and does not affect the exit status.
    std::printf("linkdl_start to done:   %9.1f ms (median of %d): %.3fx (goal <= 1.05x)\n", job, runs, job / tool);
  }
  ::close(to_server[1]);
  std::fclose(out);
  // The wait must follow the close of to_server's write end, because that end of file is what
  // tells the server to exit.
  int status = 0;
  ::waitpid(server, &status, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
