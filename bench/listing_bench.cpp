// Listing benchmark: get_sfx_files end to end (the scan plus the reply text the page receives)
// over a generated library of empty-but-valid WAVs, cold (a split folder with no durations cache,
// so every file is probed) and warm (every duration from the cache), against `find` over the same
// tree as the floor. The warm figure is the best of three rounds. Then sfx_durations right after a
// warm listing (nothing left to probe: its walk, stats and cache reading alone), and the cache
// reading by itself.
//
//   zv_listing_bench [files...]              (default: 10000 100000)
//   zv_listing_bench --folder DIR [CACHE]    an existing tree, CACHE copied in as sfx_durs.json

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/data_dirs.h"
#include "core/settings_store.h"
#include "library/duration_scan.h"
#include "library/durations_cache.h"
#include "library/listing.h"
#include "records/json.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A RIFF/WAVE file of 16-bit mono at 44,100 Hz with one silent frame.
std::string tiny_wav() {
  std::string b = "RIFF";
  auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
  auto put16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
  put32(38);
  b += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(44100);
  put32(88200);
  put16(2);
  put16(16);
  b += "data";
  put32(2);
  put16(0);
  return b;
}

void generate(const fs::path& root, std::size_t files) {
  const std::string wav = tiny_wav();
  const std::size_t per_folder = 1000;
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path dir = root / fmt::format("pack{:03}", i / per_folder) / (i % 2 ? "hits" : "loops");
    if (i % per_folder < 2) fs::create_directories(dir);
    std::ofstream(dir / fmt::format("Sound {:06} take.wav", i), std::ios::binary) << wav;
  }
}

double find_ms(const fs::path& root) {
  const auto t = Clock::now();
  const std::string cmd = "find '" + root.string() + "' -type f -name '*.wav' | wc -l > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return ms_since(t);
}

// `folder`: an existing tree to list instead of a generated one, with `cache` (may be empty) as its
// durations cache; no cold round then.
void run(std::size_t files, const fs::path& folder = {}, const fs::path& cache_file = {}) {
  char pattern[] = "/tmp/zv-listing-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return;
  const fs::path home = pattern;
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  const bool existing = !folder.empty();
  const fs::path lib = existing ? folder : home / "Sounds";
  auto t = Clock::now();
  if (!existing) generate(lib, files);
  const double gen = ms_since(t);
  zv::update_config([&](zv::Config& c) {
    c.sfx_paths = {lib.string()};
    if (!existing) c.split_paths = {lib.string()};
    c.sfx_cloud_sfx = false;
  });
  if (existing && !cache_file.empty()) {
    const auto dir = zv::app_data_dir();
    std::error_code ec;
    if (dir) fs::create_directories(*dir, ec);
    if (const auto to = zv::library::durations_path()) fs::copy_file(cache_file, *to, fs::copy_options::overwrite_existing, ec);
  }

  const double floor = find_ms(lib);
  zv::library::ListingOptions options;
  // End to end: the scan plus the reply text the page receives.
  t = Clock::now();
  auto cold = existing ? std::vector<zv::SoundEntry>{} : zv::library::sfx_library_scan(false, false, options);
  const double cold_ms = ms_since(t);
  t = Clock::now();
  const std::size_t cold_bytes = zv::sound_entries_json_text(cold).size();
  const double cold_text_ms = ms_since(t);

  double text_ms = 1e300, value_ms = 1e300;
  std::size_t reply_bytes = 0, listed = 0;
  // Best of three warm listings (scan, and scan plus reply text) with these options.
  auto warm_rounds = [&](const zv::library::ListingOptions& opts, double& scan_best, double& total_best) {
    scan_best = total_best = 1e300;
    for (int round = 0; round < 3; ++round) {
      t = Clock::now();
      auto warm = zv::library::sfx_library_scan(false, round == 2, opts);
      const double scan = ms_since(t);
      listed = warm.size();
      t = Clock::now();
      const std::string reply = zv::sound_entries_json_text(warm);
      const double text = ms_since(t);
      reply_bytes = reply.size();
      scan_best = std::min(scan_best, scan);
      text_ms = std::min(text_ms, text);
      total_best = std::min(total_best, scan + text);
      if (round == 0 && value_ms > 1e299) {
        // The value tree the reply used to go through, for comparison.
        t = Clock::now();
        const std::string via_value = zv::json::to_json_text(zv::sound_entries_to_json(warm));
        value_ms = ms_since(t);
        if (via_value != reply) std::fprintf(stderr, "reply text differs from the value form\n");
      }
    }
  };
  zv::library::ListingOptions kept = options;
  kept.memory = std::make_shared<zv::library::ListingMemory>();
  double reread_ms = 0, reread_total = 0, warm_ms = 0, total_ms = 0;
  warm_rounds(options, reread_ms, reread_total);
  warm_rounds(kept, warm_ms, total_ms);

  // sfx_durations as the page calls it, right after a listing that left one sound unmeasured.
  auto durations_after = [&](const zv::library::ListingOptions& opts) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
      auto c = zv::library::load_durations();
      if (!c.empty()) c.erase(c.begin());
      zv::library::save_durations(c);
      (void)zv::library::sfx_library_scan(false, false, opts);
      t = Clock::now();
      (void)zv::library::sfx_durations_scan(std::string("sfx"), {}, opts.memory.get());
      best = std::min(best, ms_since(t));
    }
    return best;
  };
  const double durations_reread_ms = durations_after(options);
  const double durations_ms = durations_after(kept);
  t = Clock::now();
  const std::size_t cached = zv::library::load_durations().size();
  const double cache_ms = ms_since(t);
  if (existing) files = listed;
  std::printf("%zu files (generated in %.0f ms), listed %zu / %zu\n", files, gen, cold.size(), listed);
  std::printf("  find floor              %9.1f ms\n", floor);
  if (!existing) {
    std::printf("  cold scan (probing)     %9.1f ms  %8.0f files/s\n", cold_ms, files / (cold_ms / 1000));
    std::printf("  cold end to end         %9.1f ms  (reply text %.1f ms, %.1f MB)\n", cold_ms + cold_text_ms,
                cold_text_ms, cold_bytes / 1e6);
  }
  std::printf("  warm scan (cache kept)  %9.1f ms  %8.0f files/s   (reading the cache each call %.1f ms)\n", warm_ms,
              files / (warm_ms / 1000), reread_ms);
  std::printf("  reply text              %9.1f ms  %8.1f MB\n", text_ms, reply_bytes / 1e6);
  std::printf("  warm end to end         %9.1f ms   (reading the cache each call %.1f ms)\n", total_ms, reread_total);
  std::printf("  (reply via value tree   %9.1f ms)\n", value_ms);
  std::printf("  sfx_durations after it  %9.1f ms   (walking again %.1f ms; floor: find %.1f ms)\n", durations_ms,
              durations_reread_ms, floor);
  std::printf("  durations cache read    %9.1f ms  (%zu entries)\n", cache_ms, cached);
  if (std::getenv("ZV_BENCH_KEEP")) {
    std::printf("  kept %s\n", home.c_str());
    return;
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--folder") {
    run(0, argv[2], argc >= 4 ? fs::path(argv[3]) : fs::path());
    return 0;
  }
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stoul(argv[i]));
  if (sizes.empty()) sizes = {10'000, 100'000};
  for (const std::size_t n : sizes) run(n);
  return 0;
}
