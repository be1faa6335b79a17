// The project list of the subtitles section: subs_projects over 100 projects whose words.json
// holds 2-5 MB each, and one subs_project, against a plain Python script that reads the same
// fields (project.json whole, dur/fps/w/h of words.json) with the json module. Goal: at least
// twice as fast as the script, and one subs_project under 50 ms.
//
//   build/bench/zv_subs_projects_bench [projects]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "commands/args.h"
#include "subs/commands.h"
#include "subs/project_store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A words.json the size a long interview gives: a word list first, the media figures last.
void write_words(const fs::path& path, std::size_t bytes, std::mt19937& rng) {
  std::ofstream out(path, std::ios::binary);
  out << "{\"words\": [";
  std::size_t written = 12;
  static const char* words[] = {"привет", "мир", "сегодня", "we", "talk", "about", "subtitles", "и", "монтаж"};
  for (std::size_t i = 0; written < bytes; ++i) {
    char line[160];
    const double t = static_cast<double>(i) * 0.31;
    const int n = std::snprintf(line, sizeof line, "%s{\"w\": \"%s\", \"s\": %.3f, \"e\": %.3f, \"p\": 0.%03u}",
                                i ? ", " : "", words[rng() % 9], t, t + 0.27, static_cast<unsigned>(rng() % 1000));
    out.write(line, n);
    written += static_cast<std::size_t>(n);
  }
  out << "], \"dur\": 3600.5, \"fps\": 25, \"w\": 1920, \"h\": 1080}";
}

const char* kPython = R"PY(
import json, os, sys
root = sys.argv[1]
out = []
for name in os.listdir(root):
    folder = os.path.join(root, name)
    try:
        with open(os.path.join(folder, "project.json"), encoding="utf-8") as f:
            p = json.load(f)
    except (OSError, ValueError):
        continue
    try:
        with open(os.path.join(folder, "words.json"), encoding="utf-8") as f:
            w = json.load(f)
    except (OSError, ValueError):
        w = {}
    out.append({"id": name, "name": p.get("name", ""), "created": p.get("created", 0), "state": p.get("state", ""),
                "dur": w.get("dur", 0), "fps": w.get("fps", 0), "w": w.get("w", 0), "h": w.get("h", 0)})
out.sort(key=lambda r: -r["created"])
print(len(out))
)PY";

}  // namespace

int main(int argc, char** argv) {
  const int projects = argc > 1 ? std::atoi(argv[1]) : 100;
  char tmpl[] = "/tmp/zv-subs-projects-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root(tmpl);
  const auto dir = root / "music" / "Автомонтаж";
  std::mt19937 rng(7);
  std::size_t total = 0;
  for (int i = 0; i < projects; ++i) {
    const auto folder = dir / ("Проект " + std::to_string(i));
    fs::create_directories(folder);
    std::ofstream(folder / "project.json") << "{\"media\": \"/m/" << i << ".mp4\", \"name\": \"Проект " << i
                                           << "\", \"created\": " << 1700000000 + i * 37 % 100
                                           << ", \"recipe\": \"base\", \"state\": \"done\", \"left\": 5}";
    const std::size_t bytes = (2 + rng() % 4) * 1024 * 1024;
    write_words(folder / "words.json", bytes, rng);
    total += bytes;
  }
  const fs::path script = root / "list.py";
  std::ofstream(script) << kPython;

  zv::subs::SubsState state;
  state.music_dir = [root] { return root / "music"; };
  zv::commands::CallArgs none;
  zv::commands::Context* ctx = nullptr;  // the bodies here read neither the app nor the window

  // A warm-up of both, so the page cache holds every file.
  (void)zv::subs::cmd::subs_projects(state, *ctx, none);
  std::system(("python3 " + script.string() + " '" + dir.string() + "' >/dev/null").c_str());

  constexpr int kRounds = 3;
  double ours = 1e9, python = 1e9, one = 1e9;
  std::size_t listed = 0;
  for (int r = 0; r < kRounds; ++r) {
    auto start = Clock::now();
    const auto list = zv::subs::cmd::subs_projects(state, *ctx, none);
    ours = std::min(ours, seconds_since(start));
    listed = list ? list->size() : 0;
    start = Clock::now();
    std::system(("python3 " + script.string() + " '" + dir.string() + "' >/dev/null").c_str());
    python = std::min(python, seconds_since(start));
    start = Clock::now();
    (void)zv::subs::subs_project_info(state, "Проект 0", dir / "Проект 0");
    one = std::min(one, seconds_since(start));
  }
  std::printf("%d projects, %.0f MB of words.json, %zu listed\n", projects, static_cast<double>(total) / 1048576.0,
              listed);
  std::printf("subs_projects: %.3f s   python json: %.3f s   speed-up: %.2fx (goal >= 2)\n", ours, python,
              python / ours);
  std::printf("one subs_project: %.1f ms (goal < 50)\n", one * 1000);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
