// The preview proxy against curl straight to the same upstream. One loopback media server
// (tests/support/media_server.py) serves a file; linkdl_preview (through the dispatcher) registers
// it and answers the proxy URL; then the curl command line fetches byte ranges once through the
// proxy and once directly: time to first byte for 1 MiB ranges, throughput of the whole file
// ("bytes=0-"), and a seek storm of 200 sequential and 20 parallel 256 KiB ranges at scattered
// offsets, each checked for status 206 and its exact length. Goal: the proxy's throughput at least
// 90 % of curl's, and no failed request.
//
//   build/bench/zv_preview_proxy_bench [megabytes, 200] [runs, 5]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "linkdl/commands.h"
#include "linkdl/keys.h"
#include "linkdl/store.h"
#include "records/files.h"
#include "records/json.h"
#include "tests/support/command_harness.h"
#include "tests/support/media_server_process.h"

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// p is a fraction from 0 to 1 that is scaled to an index and clamped to the last one. For 200
// values, 0.95 reads index 190 and 1.0 would read 200, so it becomes 199, the maximum. For 20
// values, 0.95 already lands on index 19, so p95 equals the maximum there.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Holds what curl reports about one transfer, with times in seconds and speed in bytes per second.
// If curl prints nothing, all fields stay zero, and a status of 0 counts as a failure in every
// check.
struct Fetch {
  int status = 0;
  std::uint64_t bytes = 0;
  double first_byte_s = 0;
  double total_s = 0;
  double speed_bytes_s = 0;
};

// One curl run: a fresh process and connection, the body thrown away.
Fetch curl_range(const std::string& url, const std::string& range) {
  // --noproxy '*' makes curl ignore proxy settings from the environment, so the direct path really
  // is direct. The URL and the range sit inside single quotes and must not contain one. The order
  // of the -w fields has to match the sscanf below.
  const std::string command = "curl -s --noproxy '*' -o /dev/null -H 'Range: " + range +
                              "' -w '%{http_code} %{size_download} %{time_starttransfer} %{time_total} "
                              "%{speed_download}' '" + url + "'";
  Fetch f;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return f;
  char line[256] = {};
  if (std::fgets(line, sizeof line, p) != nullptr) {
    // %llu needs exactly this type, while std::uint64_t may be a plain unsigned long.
    unsigned long long bytes = 0;
    std::sscanf(line, "%d %llu %lf %lf %lf", &f.status, &bytes, &f.first_byte_s, &f.total_s, &f.speed_bytes_s);
    f.bytes = bytes;
  }
  ::pclose(p);
  return f;
}

// CPU seconds of this process (the proxy's threads; curl and the media server are other processes).
double own_cpu_s() {
  // RUSAGE_SELF covers all threads of this process but no children, and user and system time are
  // added together.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Storm {
  // One entry per request, failed ones included, as curl's own total time. Starting the curl
  // process shows up only in wall_ms.
  std::vector<double> latency_ms;
  int failed = 0;
  double wall_ms = 0;
};

constexpr std::uint64_t kSeekBytes = 256 * 1024;

// The fixed seed gives the same offsets on each run. The modulo keeps a full seek range inside the
// file: at 200,000,000 bytes the highest offset is 199,737,855 and its range ends at byte
// 199,999,998. The size must be larger than kSeekBytes.
std::vector<std::uint64_t> seek_offsets(std::uint64_t size, int count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(random() % (size - kSeekBytes));
  return out;
}

Storm seek_storm(const std::string& url, const std::vector<std::uint64_t>& offsets, int parallel) {
  Storm storm;
  const auto start = std::chrono::steady_clock::now();
  // Works in batches: the next one starts only when each request of the current one has finished.
  // With parallel = 1 this is strictly sequential, and 20 offsets with parallel = 20 form a single
  // batch. parallel must be at least 1 for the loop to advance.
  for (std::size_t i = 0; i < offsets.size(); i += static_cast<std::size_t>(parallel)) {
    std::vector<std::future<Fetch>> batch;
    for (std::size_t j = i; j < std::min(offsets.size(), i + static_cast<std::size_t>(parallel)); ++j) {
      const std::string range =
          "bytes=" + std::to_string(offsets[j]) + "-" + std::to_string(offsets[j] + kSeekBytes - 1);
      // std::launch::async forces a thread per request; a deferred task would only run at get(),
      // one after another. The range is captured by value because it ends with this iteration,
      // while url outlives the batch.
      batch.push_back(std::async(std::launch::async, [&url, range] { return curl_range(url, range); }));
    }
    for (auto& f : batch) {
      const Fetch got = f.get();
      // 206 is the answer to an honoured range. A 200 would mean the range was ignored and the
      // whole file sent.
      if (got.status != 206 || got.bytes != kSeekBytes) ++storm.failed;
      storm.latency_ms.push_back(got.total_s * 1000);
    }
  }
  storm.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return storm;
}

void print_storm(const char* what, const Storm& direct, const Storm& proxy) {
  std::printf("%-26s %8s %8s %8s %9s %6s\n", what, "p50 ms", "p95 ms", "max ms", "wall ms", "failed");
  for (const auto& [name, s] : {std::pair{"  curl direct", &direct}, std::pair{"  through the proxy", &proxy}}) {
    std::printf("%-26s %8.2f %8.2f %8.2f %9.1f %6d\n", name, percentile(s->latency_ms, 0.5),
                percentile(s->latency_ms, 0.95), percentile(s->latency_ms, 1.0), s->wall_ms, s->failed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::stoi(argv[1]) : 200;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  if (std::system("command -v curl > /dev/null") != 0) {
    std::fprintf(stderr, "needs curl\n");
    return 1;
  }
  char pattern[] = "/tmp/zv-proxy-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path media = root / "media";
  const fs::path work = root / "linkdl";
  fs::create_directories(media);
  fs::create_directories(work / "cache");
  setenv("HOME", (root / "home").c_str(), 1);

  // The media: pseudo-random bytes, so nothing on the way can compress them.
  const std::uint64_t size = static_cast<std::uint64_t>(megabytes) * 1000 * 1000;
  {
    // The stream lives in its own block, so the file is flushed and closed before the server
    // starts.
    std::ofstream out(media / "big.mp4", std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::uint64_t written = 0; written < size;) {
      for (auto& word : block) word = random();
      // A block is 65,536 words of 8 bytes, or 524,288 bytes, and the last write is cut to what
      // remains: 200,000,000 bytes take 381 full blocks and one of 246,272.
      const std::uint64_t n = std::min<std::uint64_t>(size - written, block.size() * sizeof(std::uint64_t));
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      written += n;
    }
  }
  auto server = std::make_unique<zv::testing::MediaServerProcess>(media);
  const std::string direct = server->media_url("big.mp4");

  zv::linkdl::LinkdlEnv env;
  env.store_dir = root / "app";
  env.work_dir = work;
  env.music_dir = root / "music";
  // This page is not fetched here. It only yields the key under which the hand-written description
  // goes into the probe cache, and linkdl_preview is then called with that key alone.
  const std::string page = "https://site.example/watch/big";
  const std::string key = zv::linkdl::probe_key(page);
  // The only format offered, with video and audio in one file. Its url is the direct address, so
  // the proxy and the plain curl runs read the same upstream file.
  zv::json::Value format = {{"format_id", "18"}, {"url", direct}, {"ext", "mp4"},   {"protocol", "http"},
                            {"vcodec", "avc1.64001f"}, {"acodec", "mp4a.40.2"}, {"width", 1280}, {"height", 720}};
  zv::json::Value description = {{"original_url", page}, {"webpage_url", page}, {"duration", 600}};
  description["formats"] = zv::json::Value::array({format});
  (void)zv::files::write_file(zv::linkdl::probe_cache_path(work, key), zv::json::to_json_text(description));

  // Must outlive the harness, whose dispatcher holds commands registered with it, so it is
  // declared first.
  zv::linkdl::Linkdl linkdl(env);
  zv::testing::CommandHarness h;
  zv::linkdl::register_linkdl_commands(h.d(), linkdl);
  const auto answer = h.call("linkdl_preview", zv::json::Value{{"key", key}});
  if (!answer.ok) {
    std::fprintf(stderr, "linkdl_preview failed: %s\n", answer.value.dump().c_str());
    return 1;
  }
  const std::string proxied = answer.value["url"].get<std::string>();
  std::printf("media: %.0f MB on %s; proxy %s\n", static_cast<double>(size) / 1e6, server->base().c_str(),
              proxied.substr(0, proxied.find("/p/")).c_str());

  // Warm-up: the file in the page cache, both paths taken once.
  curl_range(direct, "bytes=0-");
  curl_range(proxied, "bytes=0-");

  int failed = 0;
  std::vector<double> ttfb_direct, ttfb_proxy, speed_direct, speed_proxy;
  std::vector<std::uint64_t> offsets;
  // seek_offsets leaves room for 256 KiB only, so offsets too near the end for a 1 MiB range are
  // folded back: at 200,000,000 bytes the limit is 198,951,424, and 199,500,000 becomes 548,576.
  for (const std::uint64_t o : seek_offsets(size, runs * 4, 7)) offsets.push_back(o % (size - (1 << 20)));
  for (int i = 0; i < runs * 4; ++i) {
    const std::string range = "bytes=" + std::to_string(offsets[static_cast<std::size_t>(i)]) + "-" +
                              std::to_string(offsets[static_cast<std::size_t>(i)] + (1 << 20) - 1);
    const Fetch d = curl_range(direct, range);
    const Fetch p = curl_range(proxied, range);
    // The two paths count separately, so one round can add 0, 1 or 2.
    failed += (d.status != 206 || d.bytes != (1u << 20)) + (p.status != 206 || p.bytes != (1u << 20));
    if (d.status != 206 || d.bytes != (1u << 20) || p.status != 206 || p.bytes != (1u << 20))
      std::fprintf(stderr, "%s: direct %d %llu, proxy %d %llu\n", range.c_str(), d.status,
                   static_cast<unsigned long long>(d.bytes), p.status, static_cast<unsigned long long>(p.bytes));
    ttfb_direct.push_back(d.first_byte_s * 1000);
    ttfb_proxy.push_back(p.first_byte_s * 1000);
  }
  double proxy_cpu_s = 0;
  for (int i = 0; i < runs; ++i) {
    // Alternated, so neither path gets a quieter machine.
    const Fetch d = curl_range(direct, "bytes=0-");
    // Sampled right around the proxied fetch, so the direct one adds nothing. The main thread
    // mostly waits for curl meanwhile, and what remains is largely the proxy's work.
    const double cpu_before = own_cpu_s();
    const Fetch p = curl_range(proxied, "bytes=0-");
    proxy_cpu_s += own_cpu_s() - cpu_before;
    failed += (d.status != 206 || d.bytes != size) + (p.status != 206 || p.bytes != size);
    if (d.status != 206 || d.bytes != size || p.status != 206 || p.bytes != size)
      std::fprintf(stderr, "whole: direct %d %llu, proxy %d %llu\n", d.status, static_cast<unsigned long long>(d.bytes),
                   p.status, static_cast<unsigned long long>(p.bytes));
    speed_direct.push_back(d.speed_bytes_s / 1e6);
    speed_proxy.push_back(p.speed_bytes_s / 1e6);
  }
  std::printf("\n%-26s %12s %12s\n", "", "curl direct", "proxy");
  std::printf("%-26s %12.2f %12.2f\n", "first byte, 1 MiB (ms)", median(ttfb_direct), median(ttfb_proxy));
  std::printf("%-26s %12.0f %12.0f   (%.1f %% of curl)\n", "whole file (MB/s)", median(speed_direct),
              median(speed_proxy), 100 * median(speed_proxy) / median(speed_direct));
  // CPU milliseconds over all megabytes sent: 0.5 s for 5 runs of 200 MB is 500 / 1000, or 0.50 ms
  // per MB.
  std::printf("%-26s %12s %12.2f\n", "proxy CPU (ms per MB)", "",
              1000 * proxy_cpu_s / (static_cast<double>(runs) * static_cast<double>(size) / 1e6));
  // Covers the 1 MiB and whole-file requests on both paths. The storms report their failures in
  // their own tables.
  std::printf("%-26s %12d\n\n", "failed range requests", failed);

  // Both paths replay the same offsets, so their latencies can be compared.
  const auto storm_offsets = seek_offsets(size, 200, 11);
  const Storm sequential_direct = seek_storm(direct, storm_offsets, 1);
  const Storm sequential_proxy = seek_storm(proxied, storm_offsets, 1);
  print_storm("200 sequential seeks", sequential_direct, sequential_proxy);
  const auto parallel_offsets = seek_offsets(size, 20, 13);
  const Storm parallel_direct = seek_storm(direct, parallel_offsets, 20);
  const Storm parallel_proxy = seek_storm(proxied, parallel_offsets, 20);
  print_storm("20 parallel seeks", parallel_direct, parallel_proxy);

  // failed includes direct requests, so a failing upstream also misses the goal, whereas the
  // storms count only on the proxy side.
  const bool goal = median(speed_proxy) >= 0.9 * median(speed_direct) && failed == 0 &&
                    sequential_proxy.failed == 0 && parallel_proxy.failed == 0;
  std::printf("\ngoal (throughput >= 90 %% of curl, no failed request): %s\n", goal ? "met" : "NOT met");

  // Stops the server before the folder it serves is deleted.
  server.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  // 2 means the measurement finished but missed the goal, which keeps it apart from the 1 returned
  // when the setup fails.
  return goal ? 0 : 2;
}
