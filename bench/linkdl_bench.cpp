// The link downloader's two hot paths against what a user would otherwise run:
//  - download_with_sha256 of a file from a loopback server, against `curl -o f && sha256sum f`
//    (goal: no slower);
//  - run_tool_process with a child printing 100,000 progress lines a second, every line through
//    the yt-dlp output handler, against the same child writing to /dev/null (goal: within 1.2x);
//    the same child printing as fast as it can shows the runner's ceiling.
//
//   build/bench/zv_linkdl_bench [MiB of the download, 1024] [lines, 300000]

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "linkdl/downloads.h"
#include "linkdl/progress.h"
#include "linkdl/runner.h"
#include "tests/support/fake_service.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Any non-zero status ends the benchmark, so a failed reference command can never be taken for a
// fast one.
double timed_shell(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
  const std::size_t lines = argc > 2 ? std::stoul(argv[2]) : 300000;
  char pattern[] = "/tmp/zv-linkdl-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;

  {
    // The block ends the service's life, and with it the large body it serves, before the runner
    // is measured.
    zv::testing::FakeService service;
    std::string body(mib << 20, '\0');
    // Puts the block number into the first byte of each 4,096-byte block, so the body is not all
    // zeros. The value wraps after 256 blocks, which makes the content repeat every 1 MiB.
    for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>(i >> 12);
    service.on("GET", "/f.zip", zv::testing::Reply{200, std::move(body), "application/zip"});
    const std::string url = service.base_url() + "/f.zip";
    const fs::path ours_file = root / "ours";
    const fs::path curl_file = root / "curl";
    auto client = zv::linkdl::link_http_client();
    // Larger than any real run, so the first round always replaces it. The best of three rounds is
    // kept for each side.
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 3; ++round) {
      const auto start = Clock::now();
      auto digest = zv::linkdl::download_with_sha256(*client, url, ours_file, {});
      if (!digest) return std::fprintf(stderr, "%s\n", digest.error().c_str()), 1;
      ours = std::min(ours, seconds_since(start));
      // The reference reads the file a second time to hash it, while our call returns the digest
      // together with the download.
      theirs = std::min(theirs, timed_shell("curl -s -o '" + curl_file.string() + "' '" + url + "' && sha256sum '" +
                                            curl_file.string() + "' > /dev/null"));
      // Removing both files, outside the timed parts, makes each round create them anew.
      fs::remove(ours_file);
      fs::remove(curl_file);
    }
    std::printf("download_with_sha256 %zu MiB: %.3f s   curl + sha256sum: %.3f s   ratio %.2f\n", mib, ours, theirs,
                ours / theirs);
  }

  for (const bool paced : {true, false}) {
    // 1,000 lines every 10 ms when paced.
    const fs::path child = root / "printer.py";
    std::FILE* f = std::fopen(child.c_str(), "w");
    std::fputs(R"PY(import sys, time
n, paced = int(sys.argv[1]), sys.argv[2] == "paced"
start = time.monotonic()
for b in range(0, n, 1000):
    if paced:
        wait = start + b / 100000 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
    sys.stdout.write("".join("ZVP %d 1000000000 NA 250000\n" % i for i in range(b, min(b + 1000, n))))
    sys.stdout.flush()
)PY", f);
    // Closing writes out the buffered text, so Python finds the whole script when it starts.
    std::fclose(f);
    // Both sides run this same command, so they differ only in where the output goes.
    const std::string script = "python3 '" + child.string() + "' " + std::to_string(lines) + (paced ? " paced" : " fast");
    zv::linkdl::ToolLocks locks;
    zv::linkdl::RunningToolSlot slot;
    zv::linkdl::ToolRunEnv env{locks, slot, [](const std::string&) { return false; }};
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 3; ++round) {
      // Progress and the published count start afresh each round, so the check below judges that
      // round alone.
      zv::linkdl::YtdlpProgress progress;
      progress.job_id = "bench";
      // The same total as the child prints in every line.
      progress.expected = {1000000000};
      progress.now = [] { return Clock::now(); };
      progress.start = progress.now();
      std::size_t published = 0;
      // Applies each change to a throwaway item, so the cost of filling it is part of the measured
      // time, and counts it.
      progress.publish = [&](const std::string&, const std::function<void(zv::LdItem&)>& change) {
        zv::LdItem item;
        change(item);
        ++published;
      };
      zv::platform::ChildSpec spec;
      // Runs through a shell because std::system does so too; both sides then pay for starting
      // one.
      spec.program = "/bin/sh";
      spec.args = {"-c", script};
      const auto start = Clock::now();
      auto outcome = zv::linkdl::run_tool_process(env, std::string("bench"), false, spec,
                                                  [&](const zv::linkdl::ToolLine& line) {
                                                    return zv::linkdl::ytdlp_output_parse(progress, line);
                                                  });
      // Each printed line has to lead to at least one published change, so a run that lost lines
      // is not reported as a time.
      if (!outcome || published < lines) return std::fprintf(stderr, "runner failed\n"), 1;
      ours = std::min(ours, seconds_since(start));
      theirs = std::min(theirs, timed_shell(script + " > /dev/null"));
    }
    // When paced, the child's own schedule sets a floor of about 3 s for 300,000 lines on both
    // sides, so a ratio near 1 means the runner keeps up. The unpaced pass has no such floor.
    std::printf("run_tool_process %zu lines %s: %.3f s   to /dev/null: %.3f s   ratio %.2f\n", lines,
                paced ? "at 100,000 a second" : "unpaced", ours, theirs, ours / theirs);
  }
  fs::remove_all(root);
  return 0;
}
