// analyze_beats on the files it is given, one JSON line per file: the whole call (decode and
// analysis) and the analysis alone, in milliseconds, with the tempo found. bench/beats_bench.py
// renders the tracks and compares with aubio.
//
//   build/bench/zv_beats_bench FILE...

#include <chrono>
#include <cstdio>
#include <string>

#include "audio/beat_analysis.h"
#include "audio/decode.h"

int main(int argc, char** argv) {
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const auto t0 = clock::now();
    const auto track = zv::audio::analyze_beats(path, std::nullopt);
    const auto t1 = clock::now();
    if (!track) {
      std::printf("{\"file\": \"%s\", \"error\": \"%s\"}\n", path.c_str(), track.error().c_str());
      continue;
    }
    // The analysis again on the decoded sound, to show how much of the call decoding takes.
    const auto t2 = clock::now();
    const auto analysis = zv::audio::analyze_audio(track->audio, std::nullopt);
    const auto t3 = clock::now();
    std::printf("{\"file\": \"%s\", \"ms\": %.1f, \"analysis_ms\": %.1f, \"bpm\": %.3f, \"on_grid\": %s, \"beats\": %zu}\n",
                path.c_str(), ms(t1 - t0), ms(t3 - t2), track->analysis.bpm, track->analysis.on_grid ? "true" : "false",
                analysis ? analysis->count() : 0);
  }
  return 0;
}
