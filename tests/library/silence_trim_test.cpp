/*
 * Checks how silence is cut from the ends of a sound, from planning the frame range to writing the
 * copy and choosing its name and folder. Synthetic signals with known edges go through the
 * planner, and the same signals are then written and read back to compare samples with the source.
 * Names come from a reservation table that maps a target path to the sound owning it, and retries
 * after a failed write consult the same table. Frame numbers throughout assume mono audio at the
 * shared sample rate.
 */
#include "library/silence_trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include "library/sound_files.h"
#include "tests/library/trim_wav_reader.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_wav;
using zv::testing::ScratchDir;

// The expected frame counts follow from this rate: 5 ms is 220 frames after truncation, 40 ms is
// 1764 and 60 ms is 2646.
constexpr std::uint32_t kRate = 44100;

std::string key(std::string_view text) { return sfx_path_key(text); }

// Silence, then a 440 Hz tone of the given amplitude from `from_s` to `to_s`, then silence.
std::vector<float> tone(double total_s, double from_s, double to_s, float amplitude = 0.5f) {
  const auto n = static_cast<std::size_t>(std::llround(total_s * kRate));
  std::vector<float> s(n, 0.0f);
  const auto a = static_cast<std::size_t>(std::llround(from_s * kRate));
  const auto b = static_cast<std::size_t>(std::llround(to_s * kRate));
  // The check against n keeps a tone that is asked to run past the total length inside the buffer.
  for (std::size_t i = a; i < b && i < n; ++i) {
    // A phase shifted by a quarter turn keeps every tone sample loud, so window edges are exact.
    s[i] = amplitude * static_cast<float>(std::cos(2 * std::numbers::pi * 440.0 * static_cast<double>(i - a) / kRate));
    // Samples near a zero crossing are pushed out to a tenth of the amplitude, keeping their sign.
    // At amplitude 0.5 no tone sample is below 0.05, so a short window at the tone's edge cannot
    // pass for silence.
    if (std::fabs(s[i]) < 0.1f * amplitude) s[i] = s[i] < 0 ? -0.1f * amplitude : 0.1f * amplitude;
  }
  return s;
}

// The bit depth and float flag describe the format the copy is to be written in; the samples stay
// floats either way.
SampleView mono(const std::vector<float>& s, std::uint16_t bits = 16, bool is_float = false) {
  return SampleView{s, 1, kRate, bits, is_float};
}

TEST(SilenceTrim, ThreeSecondToneCutsExactly) {
  const auto s = tone(3.0, 1.0, 2.0);
  const TrimCut cut = plan_silence_trim(mono(s));
  ASSERT_TRUE(cut.write);
  // The tone starts at frame 44100, inside the 220-frame window that begins at 44000. One margin
  // of 220 frames before that gives 43780.
  EXPECT_EQ(cut.start, 43780u);
  // The last tone frame, 88199, lies in the window ending at 88220, and the 60 ms margin of 2646
  // frames brings the end to 90866. That leaves 132300 - 90866 = 41434 frames of tail, or 0.93955
  // s.
  EXPECT_EQ(cut.end, 90866u);
  EXPECT_EQ(cut.fade_in, 220u);
  EXPECT_EQ(cut.fade_out, 1764u);
  EXPECT_NEAR(cut.lead, 0.99274, 5e-6);
  EXPECT_NEAR(cut.tail, 0.93955, 5e-6);
  EXPECT_DOUBLE_EQ(cut.total, 3.0);

  ScratchDir dir;
  const fs::path out = dir.path() / "tone.wav";
  const TrimEntry e = trim_decoded_write(mono(s), out);
  ASSERT_EQ(e.out, out.string());
  EXPECT_FALSE(e.err);
  EXPECT_DOUBLE_EQ(e.lead, 43780.0 / kRate);
  EXPECT_DOUBLE_EQ(e.tail, 41434.0 / kRate);
  // The duration is that of the copy, 47086 frames, and not the 3 s of the source.
  EXPECT_NEAR(e.dur, 1.06771, 5e-6);
  const auto w = read_wav(out);
  ASSERT_EQ(w.frames(), 47086u);
  EXPECT_EQ(w.values.front(), 0.0);  // the fade-in starts silent
  // Copy frame j is source frame 43780 + j: silence until the tone at copy frame 320.
  for (std::size_t j = 0; j < 320; ++j) ASSERT_EQ(w.values[j], 0.0) << j;
  // All three frames lie after the 220-frame fade-in and before the fade-out, which begins at
  // 47086 - 1764 = 45322, so they must equal the converted source samples unscaled.
  for (const std::size_t j : {320u, 330u, 20000u}) {
    EXPECT_EQ(w.values[j], write_integer_sample(s[43780 + j], 32768)) << j;
    EXPECT_NE(w.values[j], 0.0);
  }
}

TEST(SilenceTrim, CasesWithoutACopy) {
  // Largest sample 0.0009: silent.
  std::vector<float> quiet(kRate, 0.0f);
  quiet[kRate / 2] = 0.0009f;
  TrimCut cut = plan_silence_trim(mono(quiet));
  EXPECT_FALSE(cut.write);
  EXPECT_DOUBLE_EQ(cut.total, 1.0);

  // 20 ms before the sound, 0.1 s after its margin: too little to cut.
  const double tail_after_margin = 0.1;
  // The cut would start at frame 660, a lead of about 0.015 s, and leave a tail of about 0.097 s.
  // Neither is long enough to justify a copy.
  const auto s = tone(0.02 + 1.0 + 0.06 + tail_after_margin, 0.02, 1.02);
  cut = plan_silence_trim(mono(s));
  EXPECT_FALSE(cut.write);

  // NaN samples are ignored; all-NaN is silent.
  std::vector<float> nan(1000, NAN);
  EXPECT_FALSE(plan_silence_trim(mono(nan)).write);

  ScratchDir dir;
  // A sound with nothing to cut has neither an output path nor an error, which sets it apart from
  // a failed write. Its duration is that of the whole source.
  const TrimEntry e = trim_decoded_write(mono(quiet), dir.path() / "q.wav");
  EXPECT_FALSE(e.out);
  EXPECT_FALSE(e.err);
  EXPECT_DOUBLE_EQ(e.dur, 1.0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SilenceTrim, OneEndOnly) {
  // No silence before, 0.5 s after: starts at 0 without fade-in, ends with a 40 ms fade-out.
  auto s = tone(1.5, 0.0, 1.0);
  TrimCut cut = plan_silence_trim(mono(s));
  ASSERT_TRUE(cut.write);
  EXPECT_EQ(cut.start, 0u);
  EXPECT_EQ(cut.fade_in, 0u);
  EXPECT_EQ(cut.fade_out, 1764u);
  EXPECT_DOUBLE_EQ(cut.lead, 0.0);

  // Loud to the very end: the end stays, no fade-out; written because lead >= 0.03.
  s = tone(1.0, 0.5, 1.0);
  cut = plan_silence_trim(mono(s));
  ASSERT_TRUE(cut.write);
  // The last loud window plus its margin would pass the end of the buffer, so the end is held at
  // the sample count.
  EXPECT_EQ(cut.end, s.size());
  EXPECT_DOUBLE_EQ(cut.tail, 0.0);
  EXPECT_EQ(cut.fade_out, 0u);
  EXPECT_GT(cut.fade_in, 0u);

  // Loud to the end with only 20 ms before: nothing worth cutting.
  EXPECT_FALSE(plan_silence_trim(mono(tone(1.0, 0.02, 1.0))).write);

  // The first loud window is window 1: a * W = M, so start 0 and no fade-in.
  std::vector<float> w1(kRate, 0.0f);
  for (std::size_t i = 220; i < 440; ++i) w1[i] = 0.5f;
  cut = plan_silence_trim(mono(w1));
  // The loud window ends at frame 440 and the margin takes the cut to 3086, leaving about 0.93 s
  // to remove.
  ASSERT_TRUE(cut.write);  // the tail is long
  EXPECT_EQ(cut.start, 0u);
  EXPECT_EQ(cut.fade_in, 0u);
}

TEST(SilenceTrim, FormatsOfTheCopy) {
  ScratchDir dir;
  const auto s = tone(3.0, 1.0, 2.0);
  struct Case {
    std::uint16_t bits;
    bool is_float;
  } cases[] = {{16, false}, {24, false}, {32, true}};
  for (const auto& c : cases) {
    const fs::path out = dir.path() / ("t" + std::to_string(c.bits) + ".wav");
    const TrimEntry e = trim_decoded_write(mono(s, c.bits, c.is_float), out);
    ASSERT_TRUE(e.out);
    const auto w = read_wav(out);
    EXPECT_EQ(w.bits, c.bits);
    ASSERT_EQ(w.frames(), 47086u);
    // Copy frame 500 is past the fade-in, so it holds the source sample at 43780 + 500 with no
    // gain applied.
    const float x = s[43780 + 500];
    const double want = c.is_float ? static_cast<double>(x)
                                   : write_integer_sample(x, c.bits == 24 ? 8388608 : 32768);
    EXPECT_EQ(w.values[500], want) << c.bits;
  }
}

// Runs the path that starts from a file: the source's bit depth must survive decoding and reach
// the copy.
TEST(SilenceTrim, DecodedSourcesKeepTheirFormat) {
  ScratchDir dir;
  // A constant 0.5 between silences: the copy's samples show the full scale of each format.
  std::vector<float> s(3 * kRate, 0.0f);
  for (std::size_t i = kRate; i < 2 * kRate; ++i) s[i] = 0.5f;
  struct Case {
    std::uint16_t bits;
    bool is_float;
    // Half of full scale as stored in each format: 0.5 * 32768 = 16384 for 16 bits and 0.5 *
    // 8388608 = 4194304 for 24 bits.
    double half;
  } cases[] = {{16, false, 16384}, {24, false, 4194304}, {32, true, 0.5}};
  for (const auto& c : cases) {
    const fs::path source = dir.path() / ("src" + std::to_string(c.bits) + ".wav");
    ASSERT_TRUE(write_wav_part(SampleView{s, 1, kRate, c.bits, c.is_float}, 0, s.size(), 0, 0, source));
    // The "out" folder does not exist before the first pass, so the write has to create it.
    const fs::path out = dir.path() / "out" / ("copy" + std::to_string(c.bits) + ".wav");
    const TrimEntry e = trim_silence_write(source, out);
    ASSERT_EQ(e.out, out.string());
    // The size describes the source file, not the shorter copy.
    EXPECT_EQ(e.size, fs::file_size(source));
    EXPECT_GT(e.mtime, 0u);
    const auto w = read_wav(out);
    EXPECT_EQ(w.bits, c.bits);
    ASSERT_EQ(w.frames(), 47086u);
    EXPECT_EQ(w.values[0], 0.0);
    EXPECT_EQ(w.values[1000], c.half) << c.bits;
  }
  ::testing::internal::CaptureStdout();
  const TrimEntry missing = trim_silence_write(dir.path() / "none.wav", dir.path() / "x.wav");
  const std::string line = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(missing.err);
  EXPECT_EQ(missing.dur, 0.0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the reason after the colon open.
  EXPECT_EQ(line.rfind(">>> TRIM SKIP " + (dir.path() / "none.wav").string() + ": ", 0), 0u) << line;
}

TEST(SilenceTrim, FourWriteAttemptsThenError) {
  ScratchDir dir;
  { std::ofstream(dir.path() / "blocker") << "x"; }
  // The parent of the target is a regular file, so no attempt can succeed, whatever name it tries.
  const fs::path out = dir.path() / "blocker" / "x.wav";
  ::testing::internal::CaptureStdout();
  const TrimEntry e = trim_decoded_write(mono(tone(3.0, 1.0, 2.0)), out);
  const std::string lines = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(e.err);
  EXPECT_FALSE(e.out);
  EXPECT_DOUBLE_EQ(e.dur, 3.0);
  // The plan found almost a second of lead, but a failed write reports none, as nothing was cut.
  // The duration falls back to that of the source.
  EXPECT_DOUBLE_EQ(e.lead, 0.0);
  std::vector<std::string> targets;
  std::size_t at = 0;
  while ((at = lines.find(">>> TRIM WRITE ", at)) != std::string::npos) {
    // 15 is the length of the searched prefix, which leaves the position at the start of the path.
    // The path runs up to the next colon and space.
    at += 15;
    targets.push_back(lines.substr(at, lines.find(": ", at) - at));
  }
  const std::string base = (dir.path() / "blocker").string();
  EXPECT_EQ(targets, (std::vector<std::string>{base + "/x.wav", base + "/x (2).wav", base + "/x (3).wav",
                                               base + "/x (4).wav"}));
}

TEST(SilenceTrim, RetryNamesSkipOtherSoundsCopies) {
  ScratchDir dir;
  TrimReservations reserved;
  const fs::path folder = dir.path() / "out";
  const std::string a_key = key("/lib/a/Kick.wav");
  const std::string b_key = key("/lib/b/Kick.wav");
  const fs::path a_out = unique_trim_name(reserved, folder, "/lib/a/Kick.wav", a_key);
  const fs::path b_out = unique_trim_name(reserved, folder, "/lib/b/Kick.wav", b_key);
  EXPECT_EQ(b_out, folder / "Kick (2).wav");
  // a's first write failed: its retries never take b's "Kick (2).wav".
  const RetryTarget retry = reserved_retry_target(reserved, nullptr, a_out, a_key);
  // Number 2 belongs to b, so the search moves on to 3. The next call then gives 4 and does not
  // offer 3 again.
  EXPECT_EQ(retry(2), folder / "Kick (3).wav");
  EXPECT_EQ(retry(3), folder / "Kick (4).wav");
  // The table is keyed by the path key of the target and holds the key of the owning source, so
  // b's entry must be unchanged after a's retries.
  EXPECT_EQ(reserved.at(sfx_path_key(std::string_view(path_text(folder / "Kick (2).wav")))), b_key);
}

TEST(SilenceTrim, UniqueNames) {
  TrimReservations reserved;
  const fs::path folder = "/exp/Обрезанные звуки/Sounds";
  const std::string one = key("/Sounds/Kick.wav");
  const std::string two = key("/Other/Kick.WAV");
  EXPECT_EQ(unique_trim_name(reserved, folder, "/Sounds/Kick.wav", one), folder / "Kick.wav");
  // The second source has its extension in capitals, yet it still collides with the first name,
  // and its copy gets the lower-case extension.
  EXPECT_EQ(unique_trim_name(reserved, folder, "/Other/Kick.WAV", two), folder / "Kick (2).wav");
  // Asking again for the same source returns the name it already holds instead of a new number.
  EXPECT_EQ(unique_trim_name(reserved, folder, "/Sounds/Kick.wav", one), folder / "Kick.wav");
  // The copy never replaces its own source.
  TrimReservations fresh;
  const std::string self = key("/x/Snare.wav");
  EXPECT_EQ(unique_trim_name(fresh, "/x", "/x/Snare.wav", self), fs::path("/x/Snare (2).wav"));
}

// The copy's folder mirrors the source's place below the deepest matching library root, whatever
// the order of the roots. Matching ignores case but keeps the root's own spelling, and it respects
// folder boundaries, so "/Sounds" does not claim "/Soundsextra". A source outside the roots uses
// the name of its parent folder, and a fixed name stands in when there is no folder name to use.
TEST(SilenceTrim, OutputFolders) {
  const fs::path exp = "/exp";
  const fs::path base = exp / "Обрезанные звуки";
  struct Case {
    std::vector<std::string> sfx_paths;
    fs::path source;
    fs::path want;
  } cases[] = {
      {{"/Sounds/"}, "/Sounds/Drums/Kick.wav", base / "Sounds" / "Drums"},
      {{"/A", "/A/B"}, "/A/B/C/x.wav", base / "B" / "C"},
      {{"/A/B", "/A"}, "/A/B/C/x.wav", base / "B" / "C"},
      {{"/A"}, "/tmp/x.wav", base / "tmp"},
      {{}, "/x.wav", base / "Звуки"},
      {{"/SOUNDS"}, "/sounds/Kick.wav", base / "SOUNDS"},
      {{"/Sounds"}, "/Soundsextra/Kick.wav", base / "Soundsextra"},
      {{"/"}, "/Kick.wav", base / "Звуки"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_output_dir(c.sfx_paths, exp, c.source), c.want) << c.source;
  }
}

}  // namespace
}  // namespace zv::library
