// helper_call round trips against the echoing fake helper service (tests/support/fake_vidazodi.py)
// at 1, 8 and 64 concurrent callers: latency p50/p99 and calls per second; then the same at 8
// callers while one long request (an index run that never answers) waits beside them. Run
// bench/helper_call_reference.py on the same fake for a minimal Python JSON-lines client.
//
//   build/bench/zv_helper_call_bench [calls per caller, default 400]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/data_dirs.h"
#include "engines/helper_service.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Has to run before the helper service is created. It moves HOME to a new temporary folder and
// clears XDG_DATA_HOME, so that the studio folder resolved below lies there and not in the user's
// own data.
void prepare_studio() {
  static char home[] = "/tmp/zv-helper-bench-XXXXXX";
  if (mkdtemp(home) == nullptr) std::exit(1);
  setenv("HOME", home, 1);
  unsetenv("XDG_DATA_HOME");
  const fs::path studio = *zv::studio_data_dir();
  fs::create_directories(studio / "helper/vidazodi");
  fs::create_symlink(fs::path(ZV_SOURCE_DIR) / "tests/support/fake_vidazodi.py", studio / "helper/vidazodi/vidazodi");
  // These files get a name but no content. One of them sits in a subfolder, so the parent folder
  // is created for each name.
  for (const char* name : {"clap_audio.onnx", "clap_text.onnx", "clap.json", "clap_mel.npy", "clap_labels.npz",
                           "clap_tok/tokenizer.json"}) {
    fs::create_directories((studio / "models" / name).parent_path());
    std::ofstream(studio / "models" / name).flush();
  }
}

struct Figures {
  double p50_ms, p99_ms, calls_per_s;
};

// Each caller sends its next request only after the last one is answered, so no more than
// `callers` requests from this run are open at once. The workers capture locals by reference,
// which holds because each future is collected before the function returns. A failed call is
// reported but still counts in the latencies and the rate.
Figures run(zv::engines::HelperService& helper, int callers, int calls_per_caller) {
  std::vector<std::future<std::vector<double>>> workers;
  // The clock starts before the threads do, so calls per second includes starting them.
  const auto started = Clock::now();
  for (int c = 0; c < callers; ++c) {
    workers.push_back(std::async(std::launch::async, [&] {
      std::vector<double> ms;
      for (int i = 0; i < calls_per_caller; ++i) {
        zv::json::Value request = zv::json::Value::object();
        request["cmd"] = "echo";
        const auto t0 = Clock::now();
        auto answer = helper.call(request, std::chrono::seconds(60));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!answer) std::fprintf(stderr, "call failed: %s\n", answer.error().c_str());
      }
      return ms;
    }));
  }
  std::vector<double> all;
  for (auto& w : workers) {
    auto ms = w.get();
    all.insert(all.end(), ms.begin(), ms.end());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::sort(all.begin(), all.end());
  // Percentiles are read by index from the sorted list, without interpolation: 400 samples use
  // index 200 for p50 and 396 for p99. At least one sample is needed.
  return {all[all.size() / 2], all[all.size() * 99 / 100], static_cast<double>(all.size()) / seconds};
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 400;
  prepare_studio();
  zv::engines::HelperService helper;
  (void)run(helper, 1, 20);  // start-up and warm-up
  for (int callers : {1, 8, 64}) {
    // With the default of 400, one caller makes 400 calls, 8 callers make 100 each (800 in all),
    // and 64 make 12 each (768), since 400 / 64 rounds down to 6 before doubling. The lower bound
    // of 1 matters when the argument is smaller than the number of callers.
    const Figures f = run(helper, callers, std::max(1, calls / callers * (callers == 1 ? 1 : 2)));
    std::printf("helper_call, %2d callers: p50 %.3f ms, p99 %.3f ms, %.0f calls/s\n", callers, f.p50_ms, f.p99_ms,
                f.calls_per_s);
  }
  auto long_request = std::async(std::launch::async, [&] {
    zv::json::Value silent = zv::json::Value::object();
    silent["cmd"] = "silent";
    return helper.call(silent, std::chrono::seconds(30));
  });
  // Gives the long request time to be sent before the measured calls begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A quarter of 400 is 100 calls per caller, the same load as the 8-caller row above, so the two
  // can be compared directly.
  const Figures beside = run(helper, 8, calls / 4);
  std::printf("helper_call,  8 callers beside a waiting long request: p50 %.3f ms, p99 %.3f ms, %.0f calls/s\n",
              beside.p50_ms, beside.p99_ms, beside.calls_per_s);
  // Stopping comes before get(), which blocks until the silent call returns and could otherwise
  // wait for its 30-second limit.
  helper.stop();
  (void)long_request.get();
  return 0;
}
