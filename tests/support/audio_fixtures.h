#pragma once
// Sound files of every container and codec the program reads, made with Debian's ffmpeg and sox
// on first use and kept in the build folder (tests/fixtures/audio-<version>), so the test
// processes of one run share them. A file set being written by another process is never seen
// half done: it is made in a scratch folder and renamed into place.
//
//   const auto& set = zv::testing::audio_fixtures();
//   auto wav = set.path("s16.wav");

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zv::testing {

struct AudioFixture {
  std::string name;          // file name inside the set
  double duration_s;         // the length it was made with
  double tolerance_s;        // how far a probe may be off (encoder delay and padding)
  std::uint16_t bits_per_sample;  // what decoding reports
  bool is_float;
  std::uint32_t sample_rate;
  std::uint16_t channels;
};

class AudioFixtures {
 public:
  explicit AudioFixtures(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path path(const std::string& name) const { return folder_ / name; }
  // Every file with a known length and format (the long and damaged files are not listed).
  static const std::vector<AudioFixture>& table();

 private:
  std::filesystem::path folder_;
};

// The shared set; throws std::runtime_error when ffmpeg or sox fails.
const AudioFixtures& audio_fixtures();

// Makes the set in `folder` (which must exist and be empty). Also makes "long_4min_48k.wav"
// (4 minutes, stereo, 48 kHz, 8-bit) and "tone_1s.wav" (1 s, mono, 44.1 kHz, 16-bit).
void make_audio_fixtures(const std::filesystem::path& folder);

// Runs a tool without a shell; true when it exits with 0.
bool run_tool(const std::vector<std::string>& argv);

}  // namespace zv::testing
