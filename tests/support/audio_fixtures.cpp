/*
 * Makes a set of test sound files by running ffmpeg and sox, and shares it between processes
 * through the build folder. audio_fixtures() looks for a finished set, takes a file lock, looks
 * again, and only then has make_audio_fixtures() fill a scratch folder that is renamed to the
 * final name. A marker file written last tells a finished set from a partial one. table() holds
 * the values expected of the files and is separate from the recipes, so a change to one must be
 * carried over to the other by hand.
 */
#include "tests/support/audio_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

extern char** environ;

namespace zv::testing {

namespace fs = std::filesystem;

namespace {

// Bump when the set changes, so a build folder never serves an older set.
constexpr const char* kSetVersion = "audio-v2";

const std::vector<std::string> kSine = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};

struct Recipe {
  std::string name;
  std::vector<std::string> argv;  // the output path is appended
};

// Order matters to ffmpeg: options apply to the file named after them, so the inputs come first,
// then the output options, and the caller adds the output path last.
std::vector<std::string> ffmpeg(std::vector<std::string> input, std::vector<std::string> options) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// The sine source is mono, so two channels have to be asked for.
std::vector<std::string> stereo_sine(std::vector<std::string> options) {
  std::vector<std::string> o = {"-ac", "2"};
  o.insert(o.end(), options.begin(), options.end());
  return ffmpeg(kSine, o);
}

// With -n as the input, the rate, channel and format options that follow describe the output file.
std::vector<std::string> sox_sine(std::vector<std::string> format) {
  std::vector<std::string> argv = {"sox", "-n", "-r", "44100", "-c", "2"};
  argv.insert(argv.end(), format.begin(), format.end());
  return argv;  // output, then the effect, are appended
}

}  // namespace

bool run_tool(const std::vector<std::string>& argv) {
  // The pointers refer to the strings in argv, which outlive the spawn, and the list must end with
  // a null. argv needs at least the program's name, as args[0] is what gets looked up.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

AudioFixtures::AudioFixtures(fs::path folder) : folder_(std::move(folder)) {}

const std::vector<AudioFixture>& AudioFixtures::table() {
  static const std::vector<AudioFixture> t = {
      {"s16.wav", 2.0, 1e-9, 16, false, 44100, 2},
      {"s16_sox.wav", 2.0, 1e-9, 16, false, 44100, 2},
      {"s24.wav", 2.0, 1e-9, 24, false, 44100, 2},
      {"s32.wav", 2.0, 1e-9, 32, true, 44100, 2},
      {"f32.wav", 2.0, 1e-9, 32, true, 44100, 2},
      {"f64.wav", 2.0, 1e-9, 32, true, 44100, 2},
      {"u8.wav", 2.0, 1e-9, 16, false, 44100, 2},
      {"alaw.wav", 2.0, 1e-9, 32, true, 44100, 2},
      {"mulaw.wav", 2.0, 1e-9, 32, true, 44100, 2},
      {"adpcm_ms.wav", 2.0, 0.03, 32, true, 44100, 2},
      {"adpcm_ima.wav", 2.0, 0.03, 32, true, 44100, 2},
      {"xing.mp3", 2.0, 0.06, 16, false, 44100, 2},
      {"no_xing.mp3", 2.0, 0.08, 16, false, 44100, 2},
      {"cover.mp3", 2.0, 0.06, 16, false, 44100, 2},
      {"adts.aac", 2.0, 0.08, 16, false, 44100, 2},
      {"aac.m4a", 2.0, 0.03, 16, false, 44100, 2},
      {"vorbis.ogg", 2.0, 0.03, 16, false, 44100, 2},
      {"opus.opus", 2.0, 0.03, 16, false, 48000, 2},
      {"flac16.flac", 2.0, 1e-9, 16, false, 44100, 2},
      {"flac24_sox.flac", 2.0, 1e-9, 24, false, 44100, 2},
      {"flac8_sox.flac", 2.0, 1e-9, 32, true, 44100, 2},  // a width other than 16 or 24
      {"video.mp4", 2.0, 0.06, 16, false, 44100, 2},
  };
  return t;
}

void make_audio_fixtures(const fs::path& folder) {
  // This picture is an input of cover.mp3, so its recipe must stay ahead of that one in the list.
  const std::string cover = (folder / "cover.png").string();
  const std::vector<Recipe> recipes = {
      {"s16.wav", stereo_sine({"-c:a", "pcm_s16le"})},
      {"s24.wav", stereo_sine({"-c:a", "pcm_s24le"})},
      {"s32.wav", stereo_sine({"-c:a", "pcm_s32le"})},
      {"f32.wav", stereo_sine({"-c:a", "pcm_f32le"})},
      {"f64.wav", stereo_sine({"-c:a", "pcm_f64le"})},
      {"u8.wav", stereo_sine({"-c:a", "pcm_u8"})},
      {"xing.mp3", stereo_sine({"-c:a", "libmp3lame", "-b:a", "128k"})},
      {"no_xing.mp3", stereo_sine({"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"})},
      {"adts.aac", stereo_sine({"-c:a", "aac", "-b:a", "96k", "-f", "adts"})},
      {"aac.m4a", stereo_sine({"-c:a", "aac", "-b:a", "96k"})},
      {"vorbis.ogg", stereo_sine({"-c:a", "libvorbis"})},
      {"opus.opus", stereo_sine({"-c:a", "libopus", "-b:a", "64k"})},
      {"flac16.flac", stereo_sine({"-c:a", "flac", "-sample_fmt", "s16"})},
      {"cover.png", ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32"}, {"-frames:v", "1"})},
      {"cover.mp3", ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-i", cover},
                           {"-map", "1:v", "-map", "0:a", "-ac", "2", "-c:a", "libmp3lame", "-c:v", "png",
                            "-disposition:v", "attached_pic", "-id3v2_version", "3"})},
      {"video.mp4", ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=2"},
                           {"-map", "0:v", "-map", "1:a", "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac"})},
      {"long_4min_48k.wav", ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=240"},
                                   {"-ac", "2", "-c:a", "pcm_u8"})},
      {"tone_1s.wav", ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1"},
                             {"-c:a", "pcm_s16le"})},
  };
  for (const Recipe& r : recipes) {
    std::vector<std::string> argv = r.argv;
    argv.push_back((folder / r.name).string());
    if (!run_tool(argv)) throw std::runtime_error("could not make the fixture " + r.name);
  }
  // sox: A-law, mu-law and both ADPCMs with their fact chunks, and a 24-bit FLAC.
  const std::vector<std::pair<std::string, std::vector<std::string>>> sox = {
      {"s16_sox.wav", {"-b", "16", "-e", "signed-integer"}},
      {"alaw.wav", {"-e", "a-law"}},
      {"mulaw.wav", {"-e", "u-law"}},
      {"adpcm_ms.wav", {"-e", "ms-adpcm"}},
      {"adpcm_ima.wav", {"-e", "ima-adpcm"}},
      {"flac24_sox.flac", {"-b", "24"}},
      {"flac8_sox.flac", {"-b", "8"}},
  };
  for (const auto& [name, format] : sox) {
    std::vector<std::string> argv = sox_sine(format);
    argv.push_back((folder / name).string());
    // sox takes effects after the output name, so s16_sox.wav ends as: -b 16 -e signed-integer,
    // the path, synth 2 sine 440 vol 0.5. That is two seconds of 440 Hz at half amplitude.
    for (const char* e : {"synth", "2", "sine", "440", "vol", "0.5"}) argv.push_back(e);
    if (!run_tool(argv)) throw std::runtime_error("could not make the fixture " + name);
  }
}

// The static is set up once per process, and concurrent first calls wait for it. If the setup
// throws, the next call tries again.
const AudioFixtures& audio_fixtures() {
  static const AudioFixtures set = [] {
    const fs::path base = fs::path(ZV_BINARY_DIR) / "tests" / "fixtures";
    const fs::path target = base / kSetVersion;
    if (fs::exists(target / ".complete")) return AudioFixtures(target);
    fs::create_directories(base);
    // One maker at a time: the test processes of a parallel run wait for the first one's set.
    const int lock_fd = ::open((base / (std::string(kSetVersion) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Without a lock file the work goes on unlocked, and the rename below still lets only one set
    // take the final name.
    if (lock_fd >= 0) {
      while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    // Closing the descriptor drops the lock on each way out, by return or by exception. O_CLOEXEC
    // keeps the spawned tools from holding it open.
    struct Unlock {
      int fd;
      ~Unlock() {
        if (fd >= 0) ::close(fd);
      }
    } unlock{lock_fd};
    // A process that waited for the lock may find the set finished by the one before it.
    if (fs::exists(target / ".complete")) return AudioFixtures(target);
    // mkdtemp writes the unique name into this string. The scratch folder sits beside the target,
    // so the rename stays within one file system.
    std::string pattern = (base / (std::string(kSetVersion) + ".making-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path scratch = pattern;
    try {
      make_audio_fixtures(scratch);
      // Reached only when no recipe has thrown, so the marker vouches for the whole set.
      std::FILE* mark = std::fopen((scratch / ".complete").c_str(), "w");
      if (mark) std::fclose(mark);
    } catch (...) {
      fs::remove_all(scratch);
      throw;
    }
    std::error_code ec;
    fs::rename(scratch, target, ec);  // another process may have won: its set serves as well
    if (ec) fs::remove_all(scratch, ec);
    // The marker decides, not the rename's result: losing to another process is fine as long as a
    // finished set is there.
    if (!fs::exists(target / ".complete")) throw std::runtime_error("no audio fixture set");
    return AudioFixtures(target);
  }();
  return set;
}

}  // namespace zv::testing
