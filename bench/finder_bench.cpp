// Audio finder benchmark: one audio_find search over a generated tree of 200,000 folders (50 × 40
// × 100, every 20th leaf holding 10 empty audio files and every leaf a text file) against `find`
// with the same name filter over the same tree. Both run warm (the tree listed once before), best
// of three rounds. Also prints the folders per second and the folders the search entered.
//
//   zv_finder_bench [top mid leaf]   (default: 50 40 100)

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "library/audio_finder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::size_t generate(const fs::path& root, int top, int mid, int leaf) {
  std::size_t folders = 1;
  const char* exts[] = {"wav", "mp3", "ogg", "m4a", "flac"};
  for (int a = 0; a < top; ++a) {
    for (int b = 0; b < mid; ++b) {
      for (int c = 0; c < leaf; ++c) {
        const fs::path dir = root / fmt::format("disk{:02}", a) / fmt::format("folder {:02}", b) / fmt::format("leaf{:03}", c);
        fs::create_directories(dir);
        std::ofstream(dir / "notes.txt") << "";
        if (c % 20 == 0)
          for (int i = 0; i < 10; ++i) std::ofstream(dir / fmt::format("take {:02}.{}", i, exts[i % 5])) << "";
      }
      ++folders;
    }
    ++folders;
  }
  return folders + static_cast<std::size_t>(top) * mid * leaf;
}

double find_ms(const fs::path& root) {
  const auto t = Clock::now();
  const std::string cmd = "find '" + root.string() +
                          "' -type f \\( -iname '*.wav' -o -iname '*.mp3' -o -iname '*.ogg' -o -iname '*.m4a' -o "
                          "-iname '*.flac' \\) | wc -l > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return ms_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const int top = argc > 3 ? std::atoi(argv[1]) : 50;
  const int mid = argc > 3 ? std::atoi(argv[2]) : 40;
  const int leaf = argc > 3 ? std::atoi(argv[3]) : 100;
  char pattern[] = "/tmp/zv-finder-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = fs::path(pattern) / "tree";
  std::printf("generating %d x %d x %d folders…\n", top, mid, leaf);
  const std::size_t folders = generate(root, top, mid, leaf);

  zv::library::AudioFindOptions options;
  std::uint64_t last_dirs = 0;
  options.progress = [&](const zv::AudioFindProgressEvent& e) { last_dirs = e.dirs; };
  const std::vector<zv::platform::SearchRoot> roots{{root, 7, false}};
  find_ms(root);  // warm the caches
  double best_find = 1e18, best_ours = 1e18;
  std::size_t found = 0;
  for (int round = 0; round < 3; ++round) {
    best_find = std::min(best_find, find_ms(root));
    const auto t = Clock::now();
    found = zv::library::audio_find_scan(options, {}, roots).size();
    best_ours = std::min(best_ours, ms_since(t));
  }
  std::printf("folders in the tree: %zu, entered by the search: at least %llu, collections found: %zu\n", folders,
              static_cast<unsigned long long>(last_dirs), found);
  std::printf("audio_find   %9.1f ms  (%.0f folders/s)\n", best_ours, folders / (best_ours / 1000));
  std::printf("find         %9.1f ms  (%.0f folders/s)\n", best_find, folders / (best_find / 1000));
  std::printf("ratio        %9.2f x find\n", best_ours / best_find);
  std::error_code ec;
  fs::remove_all(pattern, ec);
  return 0;
}
