/*
 * Writes small sample buffers to WAV files with write_wav_part and reads them back. Most tests use
 * read_wav, which gives the stored values and header fields; the last one goes through
 * audio::decode_audio and compares floats with the source. A call takes a half-open frame range,
 * fade-in and fade-out lengths, the target path and, if wanted, a crossfade length. Data first
 * goes to a ".part" neighbour that takes the final name at the end, so several tests count such
 * leftovers.
 */
#include "library/wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "tests/library/trim_wav_reader.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_wav;
using zv::testing::ScratchDir;

// The rate is fixed at 48000, the value the bit-depth test expects in the header.
SampleView view(const std::vector<float>& s, std::uint16_t channels, std::uint16_t bits, bool is_float) {
  return SampleView{s, channels, 48000, bits, is_float};
}

// Temporary ".part" files left in a folder.
std::size_t part_files(const fs::path& folder) {
  // Looks at the folder itself and not its subfolders; "x.wav.part" counts because its last
  // extension is ".part".
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".part";
  return n;
}

TEST(WavWriter, IntegerSamplesRoundHalfAwayAndClamp) {
  // The sample is multiplied by scale, rounded and held to -scale .. scale - 1. Half a step
  // becomes 1 or -1, where rounding half to even would give 0; a quarter step gives 0. Full scale
  // 1.0 would be 32768, one above the 16-bit maximum, so it becomes 32767, while -1.0 fits
  // exactly. NaN becomes silence.
  struct Case {
    float x;
    std::int64_t scale;
    std::int32_t want;
  } cases[] = {
      {0.5f, 32768, 16384},       {0.5f, 8388608, 4194304},   {1.0f, 32768, 32767},
      {-1.0f, 32768, -32768},     {2.0f, 8388608, 8388607},   {-3.0f, 8388608, -8388608},
      {0.5f / 32768, 32768, 1},   {-0.5f / 32768, 32768, -1}, {1.5f / 32768, 32768, 2},
      {0.0f, 32768, 0},           {NAN, 32768, 0},            {0.25f / 32768, 32768, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_integer_sample(c.x, c.scale), c.want) << c.x << " at " << c.scale;
  }
}

TEST(WavWriter, BitDepthsCarryTheirValues) {
  ScratchDir dir;
  const std::vector<float> s = {0.5f, -0.5f, 0.25f, 1.0f};
  // Format 1 is integer PCM, 3 is float and 0xFFFE the extensible form, which 24-bit data uses
  // even with one channel. The values are doubles because those hold both 24-bit integers and
  // 32-bit floats exactly.
  struct Case {
    std::uint16_t bits;
    bool is_float;
    std::uint16_t format;
    std::vector<double> want;
  } cases[] = {
      {16, false, 1, {16384, -16384, 8192, 32767}},
      {24, false, 0xFFFE, {4194304, -4194304, 2097152, 8388607}},
      {32, true, 3, {0.5, -0.5, 0.25, 1.0}},
  };
  for (const auto& c : cases) {
    const fs::path out = dir.path() / ("b" + std::to_string(c.bits) + ".wav");
    ASSERT_TRUE(write_wav_part(view(s, 1, c.bits, c.is_float), 0, 4, 0, 0, out));
    const auto w = read_wav(out);
    EXPECT_EQ(w.format, c.format);
    EXPECT_EQ(w.bits, c.bits);
    EXPECT_EQ(w.sample_rate, 48000u);
    EXPECT_EQ(w.values, c.want) << c.bits;
    // The RIFF size leaves out the 8 bytes of its own tag and size field.
    EXPECT_EQ(w.riff_size + 8, w.file_size);
  }
  EXPECT_EQ(part_files(dir.path()), 0u);
}

TEST(WavWriter, ExtensibleHeaderForMoreThanTwoChannels) {
  ScratchDir dir;
  // Six interleaved samples in three channels make two frames, hence the range 0 to 2 below.
  const std::vector<float> s = {0.5f, 0.25f, -0.5f, 0.0f, 0.0f, 0.0f};
  const fs::path out = dir.path() / "three.wav";
  ASSERT_TRUE(write_wav_part(view(s, 3, 16, false), 0, 2, 0, 0, out));
  auto w = read_wav(out);
  EXPECT_EQ(w.format, 0xFFFE);
  // The extensible form keeps the real sample type in its sub-format, here 1 for integer PCM.
  EXPECT_EQ(w.sub_format, 1);
  EXPECT_EQ(w.channels, 3);
  EXPECT_EQ(w.values, (std::vector<double>{16384, 8192, -16384, 0, 0, 0}));

  // An odd number of 24-bit bytes gets its pad byte, counted in the RIFF size.
  ASSERT_TRUE(write_wav_part(view(s, 1, 24, false), 0, 1, 0, 0, dir.path() / "odd.wav"));
  w = read_wav(dir.path() / "odd.wav");
  // One mono frame is 3 bytes; the pad byte must not be read as part of a second sample.
  EXPECT_EQ(w.values, (std::vector<double>{4194304}));
  EXPECT_EQ(w.riff_size + 8, w.file_size);
  EXPECT_EQ(w.file_size % 2, 0u);
}

TEST(WavWriter, LinearFadesAtBothEnds) {
  ScratchDir dir;
  const std::vector<float> ones(12, 1.0f);
  const fs::path out = dir.path() / "fade.wav";
  // Frames 1 .. 10 of 12: fade in over 4 frames, fade out over 4.
  ASSERT_TRUE(write_wav_part(view(ones, 1, 32, true), 1, 11, 4, 4, out));
  // Fade-in gain is j / 4, so the first frame is silent. Fade-out gain is the number of frames
  // left, counting the current one, over 4, so the last frame keeps 0.25 and does not reach 0.
  EXPECT_EQ(read_wav(out).values,
            (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 0.75, 0.5, 0.25}));
}

TEST(WavWriter, EmptyRangeIsAValidFile) {
  ScratchDir dir;
  const std::vector<float> s = {0.1f, 0.2f};
  // Neither folder exists yet, so the writer has to create both.
  const fs::path out = dir.path() / "sub" / "deeper" / "empty.wav";
  ASSERT_TRUE(write_wav_part(view(s, 2, 16, false), 1, 1, 0, 0, out));
  const auto w = read_wav(out);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.frames(), 0u);
  // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header, with no samples after
  // them.
  EXPECT_EQ(w.file_size, 44u);
}

TEST(WavWriter, FailuresLeaveNothingBehind) {
  ScratchDir dir;
  const std::vector<float> s = {0.1f};
  { std::ofstream(dir.path() / "file") << "x"; }
  // The parent is a plain file, so the folder cannot be made, and the error must carry the
  // system's reason.
  auto st = write_wav_part(view(s, 1, 16, false), 0, 1, 0, 0, dir.path() / "file" / "x.wav");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("os error"), std::string::npos) << st.error();

  // 64-bit float is not a format the writer accepts; refusing it must leave neither a part file
  // nor a target.
  st = write_wav_part(view(s, 1, 64, true), 0, 1, 0, 0, dir.path() / "f64.wav");
  ASSERT_FALSE(st);
  EXPECT_EQ(part_files(dir.path()), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "f64.wav"));

  // A folder in the way of the final name: the rename fails and the part file goes.
  fs::create_directories(dir.path() / "taken.wav" / "inside");
  st = write_wav_part(view(s, 1, 16, false), 0, 1, 0, 0, dir.path() / "taken.wav");
  ASSERT_FALSE(st);
  EXPECT_EQ(part_files(dir.path()), 0u);
}

// A name always ends in ".wav.part": an existing ".wav" is kept, another extension is replaced,
// and a missing one is added.
TEST(WavWriter, PartNames) {
  EXPECT_EQ(wav_part_path("/a/kick.wav"), fs::path("/a/kick.wav.part"));
  EXPECT_EQ(wav_part_path("/a/kick"), fs::path("/a/kick.wav.part"));
  EXPECT_EQ(wav_part_path("/a/kick.mp3"), fs::path("/a/kick.wav.part"));
  // Each writer's own temporary name: same folder, ".wav.part" last, never the same twice.
  const fs::path a = unique_wav_part_path("/a/Петля 4 такта.wav");
  const fs::path b = unique_wav_part_path("/a/Петля 4 такта.wav");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), fs::path("/a"));
  EXPECT_TRUE(a.filename().string().starts_with("Петля 4 такта.")) << a;
  EXPECT_TRUE(a.filename().string().ends_with(".wav.part")) << a;
}

TEST(WavWriter, CrossfadeBlendsTheContinuationIntoTheHead) {
  ScratchDir dir;
  // Frames 0..9 hold 1.0, frames 10.. hold -1.0: a range [2, 8) with a crossfade of 4 reads
  // frames 8..11 as the continuation (1, 1, -1, -1).
  std::vector<float> s(14, 1.0f);
  for (std::size_t i = 10; i < s.size(); ++i) s[i] = -1.0f;
  const fs::path out = dir.path() / "loop.wav";
  ASSERT_TRUE(write_wav_part(view(s, 1, 32, true), 2, 8, 0, 0, out, 4));
  const auto got = read_wav(out).values;
  ASSERT_EQ(got.size(), 6u);
  const double half_pi = std::acos(0.0);
  const double cont[4] = {1, 1, -1, -1};
  for (std::size_t j = 0; j < 4; ++j) {
    // The head rises with the sine while the continuation falls with the cosine, so their squares
    // sum to 1. At j = 0 the output is purely frame 8, which follows the range's last frame 7, so
    // a loop back to the start has no jump. At j = 2 both gains are about 0.707 and 1 and -1
    // cancel to 0.
    const double theta = j / 4.0 * half_pi;
    EXPECT_NEAR(got[j], std::sin(theta) * 1.0 + std::cos(theta) * cont[j], 1e-6) << j;
  }
  // Past the crossfade the range's own frames come through untouched.
  EXPECT_EQ(got[4], 1.0);
  EXPECT_EQ(got[5], 1.0);
  // The crossfade is cut to the frames left after the range, and fades apply to the blend.
  ASSERT_TRUE(write_wav_part(view(s, 1, 32, true), 8, 12, 2, 0, out, 10));
  // The buffer has 14 frames and the range ends at 12, so the requested 10 shrinks to 2.
  const auto short_xf = read_wav(out).values;  // xf = 2: frames 12, 13 blend into 8, 9
  ASSERT_EQ(short_xf.size(), 4u);
  EXPECT_NEAR(short_xf[0], 0.0, 1e-7);                                         // gain 0
  // Fade gain is 1 / 2 and both blend gains are equal, so frame 9 (1) and frame 13 (-1) cancel.
  // Frame 10 lies past both the blend and the fade.
  EXPECT_NEAR(short_xf[1], 0.5 * (std::sin(half_pi / 2) * 1 + std::cos(half_pi / 2) * -1), 1e-6);
  EXPECT_EQ(short_xf[2], -1.0);
}

}  // namespace
}  // namespace zv::library

namespace zv::library {
namespace {

// What we write, the decoder reads back unchanged: every header form.
TEST(WavWriter, DecoderReadsEveryHeaderForm) {
  zv::testing::ScratchDir dir;
  std::vector<float> s;
  // Multiples of 1/8 from -3/8 to 3/8 are exact in 16 bits, 24 bits and float, which is why the
  // samples can be compared with plain equality. 60 divides by 1, 2, 3, 4 and 6, so each channel
  // count gets whole frames.
  for (int i = 0; i < 60; ++i) s.push_back(static_cast<float>((i % 7) - 3) / 8.0f);
  struct Case {
    std::uint16_t channels;
    std::uint16_t bits;
    bool is_float;
  } cases[] = {{1, 16, false}, {2, 24, false}, {3, 16, false}, {4, 32, true}, {2, 32, true}, {6, 24, false}};
  for (const auto& c : cases) {
    const auto out = dir.path() / ("c" + std::to_string(c.channels) + "b" + std::to_string(c.bits) + ".wav");
    const SampleView v{s, c.channels, 44100, c.bits, c.is_float};
    ASSERT_TRUE(write_wav_part(v, 0, v.frames(), 0, 0, out));
    auto back = audio::decode_audio(out, 1000);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->channels, c.channels);
    EXPECT_EQ(back->bits_per_sample, c.bits);
    EXPECT_EQ(back->is_float, c.is_float);
    EXPECT_EQ(back->sample_rate, 44100u);
    ASSERT_EQ(back->samples.size(), v.frames() * c.channels);
    for (std::size_t i = 0; i < back->samples.size(); ++i) ASSERT_EQ(back->samples[i], s[i]) << i;
  }
}

}  // namespace
}  // namespace zv::library
