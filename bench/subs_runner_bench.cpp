// The subtitle engine runner's reading of progress lines: the stand-in engine prints 100,000
// "PROGRESS" lines through subs_spawn_engine (every line an event), against the same engine
// writing them to /dev/null. Goal: at most 1.2 times its wall time.
//
//   build-bench/bench/zv_subs_runner_bench [lines]

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "subs/engine_runner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// Tallies progress events and ignores other event names; relaxed ordering is enough because the
// counter guards no other data.
struct CountingSink : zv::EventSink {
  std::atomic<std::size_t> progress{0};
  void deliver(std::string_view, std::string_view event, const zv::json::Value&) override {
    if (event == "subs-progress") progress.fetch_add(1, std::memory_order_relaxed);
  }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The engine alone, its standard output on /dev/null.
double run_to_null(const fs::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The argument array needs pointers to mutable characters, so the words are held in local
  // strings that outlast the spawn call.
  std::string p = program.string(), subs = "subs", words = "words";
  char* argv[] = {p.data(), subs.data(), words.data(), nullptr};
  // The clock starts before the spawn and stops after the exit is collected, so process start-up
  // counts in this baseline, as it does in the time taken around subs_spawn_engine.
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, p.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int status = 0;
  // A signal can interrupt the wait with an error, so the wait is repeated until the child is
  // reaped.
  while (waitpid(pid, &status, 0) < 0) {
  }
  posix_spawn_file_actions_destroy(&actions);
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t lines = argc > 1 ? std::stoul(argv[1]) : 100000;
  char pattern[] = "/tmp/zv-subs-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path engine = root / "studio" / "helper" / "vidazodi";
  const fs::path source = fs::path(ZV_SOURCE_DIR) / "tests" / "support" / "fake-subs-engine";
  fs::create_directories(engine / "_internal" / "subs");
  fs::copy_file(source / "vidazodi", engine / "vidazodi");
  std::ofstream(engine / "_internal" / "subs" / "studio_subs.py") << "#\n";
  // With the default count this writes {"steps": {"words": {"progress": 100000}}}, keyed by the
  // step name that both runs pass as their last argument.
  std::ofstream(engine / "fake.json") << R"({"steps": {"words": {"progress": )" << lines << "}}}";

  auto sink = std::make_shared<CountingSink>();
  zv::set_event_sink(sink);
  zv::subs::SubsState state;
  state.studio_dir = [&] { return std::optional(root / "studio"); };
  state.token = [] { return std::string(); };
  state.service_url = [] { return std::string("http://127.0.0.1:9"); };
  state.app_handle_set = true;

  std::vector<double> runner, alone;
  for (int round = 0; round < 5; ++round) {
    alone.push_back(run_to_null(engine / "vidazodi"));
    // One sink serves all rounds; without this reset the second round would count 200,000 events
    // where 100,000 are expected.
    sink->progress = 0;
    std::vector<std::string> info;
    const auto start = Clock::now();
    const auto result = zv::subs::subs_spawn_engine({state, "bench", info}, {"subs", "words"});
    runner.push_back(seconds_since(start));
    // A round passes only if the engine succeeded and the event count equals the line count, so a
    // fast time with dropped events cannot pass.
    if (!result.ok() || sink->progress != lines) {
      std::fprintf(stderr, "round %d: %zu of %zu lines delivered%s\n", round, sink->progress.load(), lines,
                   result.ok() ? "" : (", " + result.error->code).c_str());
      return 1;
    }
  }
  std::sort(runner.begin(), runner.end());
  std::sort(alone.begin(), alone.end());
  // Index 2 of five sorted times is the median, so a single slow round does not shift the result.
  const double r = runner[runner.size() / 2], a = alone[alone.size() / 2];
  std::printf("%zu progress lines, median of 5: engine to /dev/null %.3f s, through the runner %.3f s (%.2fx), "
              "every line an event\n",
              lines, a, r, r / a);
  zv::set_event_sink(nullptr);
  fs::remove_all(root);
  // The exit status carries the verdict: 0.50 s alone and 0.55 s through the runner give 1.10 and
  // status 0, while 0.65 s gives 1.30 and status 2.
  return r / a <= 1.2 ? 0 : 2;
}
