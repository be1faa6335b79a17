// Audio probing and decoding against what a user would run instead, in one run.
//
//   cmake -B build -DZV_BUILD_BENCH=ON && ninja -C build zv_audio_bench
//   build/bench/zv_audio_bench [FILES] [DECODE_SECONDS]      (defaults: 2000, 120)
//
// Probing: FILES sound files (every container and codec of the fixture set, in turn) measured
// with probe_audio on one thread and on the four-thread probe pool, against `ffprobe -v error
// -show_entries format=duration` run once per file, one at a time and four at a time. The
// durations are compared too. Decoding: a DECODE_SECONDS-long file of each of WAV, FLAC, MP3,
// AAC (M4A) and Vorbis decoded whole with decode_audio, against `ffmpeg -i F -f f32le -` into
// /dev/null (the same interleaved 32-bit floats). Peak memory: a 5-minute stereo 48 kHz WAV decoded
// whole in a child process of its own, its growth of peak resident memory beside the size of the
// decoded samples.

#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/decode.h"
#include "library/duration_scan.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Starts a tool with stdout into a pipe (or /dev/null) and stderr into /dev/null.
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool wait_ok(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffprobe's format duration for each file, `parallel` processes at a time.
std::vector<double> ffprobe_all(const std::vector<fs::path>& files, unsigned parallel) {
  std::vector<double> out(files.size(), -1);
  struct Running {
    pid_t pid;
    int fd;
    std::size_t index;
  };
  std::vector<Running> running;
  std::size_t next = 0;
  auto finish = [&](Running r) {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(r.fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(r.fd);
    wait_ok(r.pid);
    try {
      out[r.index] = std::stod(text);
    } catch (...) {
    }
  };
  while (next < files.size() || !running.empty()) {
    while (running.size() < parallel && next < files.size()) {
      int p[2];
      if (pipe(p) != 0) return out;
      const pid_t pid = spawn({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                               files[next].string()},
                              p[1]);
      close(p[1]);
      running.push_back({pid, p[0], next++});
    }
    // Pipes are tiny; finishing the oldest first keeps `parallel` processes going.
    finish(running.front());
    running.erase(running.begin());
  }
  return out;
}

double ffmpeg_decode_s(const fs::path& file) {
  const int null_fd = open("/dev/null", O_WRONLY);
  const auto t = Clock::now();
  const pid_t pid = spawn({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "f32le", "-"}, null_fd);
  const bool ok = wait_ok(pid);
  const double s = seconds_since(t);
  close(null_fd);
  return ok ? s : -1;
}

// Peak resident memory of this process, bytes.
std::uint64_t peak_rss_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Decodes `file` whole in a child; the growth of its peak memory over the decode, and the bytes of
// the decoded samples. Zero both when the child fails.
std::pair<std::uint64_t, std::uint64_t> decode_peak(const fs::path& file) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {0, 0};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::uint64_t before = peak_rss_bytes();
    auto decoded = zv::audio::decode_audio(file, std::uint64_t(1) << 40);
    const std::uint64_t grown = peak_rss_bytes() - before;
    const std::uint64_t samples = decoded ? decoded->samples.size() * sizeof(float) : 0;
    const std::uint64_t out[2] = {grown, samples};
    if (::write(pipe_fds[1], out, sizeof out) != sizeof out) _exit(1);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  std::uint64_t got[2] = {0, 0};
  if (::read(pipe_fds[0], got, sizeof got) != sizeof got) got[0] = got[1] = 0;
  ::close(pipe_fds[0]);
  wait_ok(child);
  return {got[0], got[1]};
}

std::vector<std::string> ffmpeg_make(double seconds, const std::vector<std::string>& codec, const fs::path& out) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac", "2"};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(out.string());
  return argv;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 2000;
  const double decode_seconds = argc > 2 ? std::stod(argv[2]) : 120;
  zv::testing::ScratchDir scratch("zv-audio-bench");

  // ---- probing ----
  std::printf("making %zu files...\n", count);
  const fs::path seeds = scratch.path() / "seeds";
  fs::create_directories(seeds);
  zv::testing::make_audio_fixtures(seeds);
  const auto& table = zv::testing::AudioFixtures::table();
  std::vector<fs::path> files;
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& f = table[i % table.size()];
    const fs::path to = scratch.path() / "lib" / std::to_string(i / 100) / (std::to_string(i) + "_" + f.name);
    fs::create_directories(to.parent_path());
    fs::copy_file(seeds / f.name, to);
    files.push_back(to);
    kinds.push_back(f.name);
  }

  auto t = Clock::now();
  std::vector<double> ours(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) ours[i] = zv::audio::probe_audio(files[i]).value_or(-1);
  const double ours_1 = seconds_since(t);

  std::vector<zv::library::ProbeItem> items;
  for (std::size_t i = 0; i < files.size(); ++i) items.push_back({files[i], "", i, 0, 0});
  t = Clock::now();
  const auto pooled = zv::library::run_probe_pool(items);
  const double ours_4 = seconds_since(t);

  t = Clock::now();
  const auto theirs_1 = ffprobe_all(files, 1);
  const double ffprobe_1 = seconds_since(t);
  t = Clock::now();
  (void)ffprobe_all(files, 4);
  const double ffprobe_4 = seconds_since(t);

  std::map<std::string, double> worst;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (ours[i] < 0) ++failed;
    double& w = worst[kinds[i]];
    w = std::max(w, std::fabs(ours[i] - theirs_1[i]));
  }
  std::printf("\nprobing %zu files (%zu failed)\n", files.size(), failed);
  std::printf("  probe_audio, 1 thread    %8.3f s  %9.0f files/s\n", ours_1, files.size() / ours_1);
  std::printf("  probe pool, 4 threads    %8.3f s  %9.0f files/s\n", ours_4, files.size() / ours_4);
  std::printf("  ffprobe per file, 1 at a time %8.3f s  %6.0f files/s\n", ffprobe_1, files.size() / ffprobe_1);
  std::printf("  ffprobe per file, 4 at a time %8.3f s  %6.0f files/s\n", ffprobe_4, files.size() / ffprobe_4);
  std::printf("  ratio 1 thread vs ffprobe 1:  %.1fx faster\n", ffprobe_1 / ours_1);
  std::printf("  ratio 4 threads vs ffprobe 4: %.1fx faster\n", ffprobe_4 / ours_4);
  std::printf("  largest difference from ffprobe's duration, by kind (s):\n");
  for (const auto& [kind, w] : worst) std::printf("    %-18s %.4f\n", kind.c_str(), w);

  // ---- decoding ----
  std::printf("\ndecoding %.0f s of stereo 44.1 kHz per file (best of 3)\n", decode_seconds);
  const std::vector<std::pair<std::string, std::vector<std::string>>> long_files = {
      {"long.wav", {"-c:a", "pcm_s16le"}},
      {"long.flac", {"-c:a", "flac"}},
      {"long.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
      {"long.m4a", {"-c:a", "aac", "-b:a", "128k"}},
      {"long.ogg", {"-c:a", "libvorbis"}},
  };
  double total_ours = 0, total_ffmpeg = 0;
  for (const auto& [name, codec] : long_files) {
    const fs::path file = scratch.path() / name;
    if (!zv::testing::run_tool(ffmpeg_make(decode_seconds, codec, file))) {
      std::printf("  could not make %s\n", name.c_str());
      continue;
    }
    double best_ours = 1e9, best_ffmpeg = 1e9;
    std::size_t samples = 0;
    for (int round = 0; round < 3; ++round) {
      t = Clock::now();
      auto decoded = zv::audio::decode_audio(file, std::uint64_t(1) << 40);
      best_ours = std::min(best_ours, seconds_since(t));
      if (decoded) samples = decoded->samples.size();
      best_ffmpeg = std::min(best_ffmpeg, ffmpeg_decode_s(file));
    }
    total_ours += best_ours;
    total_ffmpeg += best_ffmpeg;
    std::printf("  %-10s decode_audio %7.3f s   ffmpeg -f f32le %7.3f s   ratio %.2fx  (%zu samples)\n",
                name.c_str(), best_ours, best_ffmpeg, best_ffmpeg / best_ours, samples);
  }
  std::printf("  all        decode_audio %7.3f s   ffmpeg -f f32le %7.3f s   ratio %.2fx\n", total_ours, total_ffmpeg,
              total_ffmpeg / total_ours);

  // ---- peak memory ----
  const fs::path five_minutes = scratch.path() / "five_minutes.wav";
  if (zv::testing::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000",
                             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-filter_complex",
                             "[0][1]amerge=inputs=2", "-t", "300", "-c:a", "pcm_s16le", five_minutes.string()})) {
    const auto [grown, samples] = decode_peak(five_minutes);
    std::printf("\npeak memory decoding a 5-minute stereo 48 kHz WAV\n");
    std::printf("  decoded samples %7.1f MiB   peak grew %7.1f MiB   ratio %.2fx (goal under 1.5x)\n",
                samples / 1048576.0, grown / 1048576.0, samples ? double(grown) / double(samples) : 0.0);
  }
  return 0;
}
