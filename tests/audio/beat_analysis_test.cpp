// The beat and bar analysis on music rendered in memory (tests/support/beat_track.h). Choices that
// hang on rounding (which frame a beat lands on) are checked with tolerances, not exact indexes.

#include "audio/beat_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/beat_tracking.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/beat_track.h"
#include "tests/support/scratch_dir.h"

namespace zv::audio {
namespace {

using zv::testing::beat_track_audio;
using zv::testing::BeatTrackSpec;
using zv::testing::silence_audio;

TEST(BeatAnalysis, DecimatesToAbout22kHzByBoxAveraging) {
  const struct {
    std::uint32_t rate;
    std::uint32_t factor;
    double analysis_rate;
  } cases[] = {{44100, 2, 22050}, {48000, 2, 24000}, {96000, 4, 24000}, {22050, 1, 22050}, {16000, 1, 16000},
               {8000, 1, 8000}, {33075, 2, 16537.5}};
  for (const auto& c : cases) {
    EXPECT_EQ(decimation_factor(c.rate), c.factor) << c.rate;
    DecodedAudio a = silence_audio(c.rate, 0.01);
    EXPECT_DOUBLE_EQ(analysis_signal(a).rate_hz, c.analysis_rate) << c.rate;
  }
  // Stereo at 48 kHz: each analysis sample is the mean of 2 frames × 2 channels; a last odd frame
  // is dropped.
  DecodedAudio a;
  a.channels = 2;
  a.sample_rate = 48000;
  a.samples = {1, 3, 5, 7, -2, -2, 0, 4, 9, 9};
  const AnalysisSignal s = analysis_signal(a);
  EXPECT_EQ(s.factor, 2u);
  EXPECT_EQ(s.mono, (std::vector<float>{4.0f, 0.0f}));
}

TEST(BeatAnalysis, ClickTrackGivesAnExactGrid) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    const auto m = analyze_audio(beat_track_audio({.rate_hz = rate, .bpm = 120, .seconds = 20, .channels = 2}), {});
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(m->on_grid) << rate;
    EXPECT_NEAR(m->bpm, 120.0, 1.0) << rate;
    EXPECT_NEAR(m->beat_period, 0.5, 0.005) << rate;
    ASSERT_GE(m->count(), 35u);
    for (std::size_t i = 1; i < m->count(); ++i) {
      EXPECT_NEAR(m->beat_times[i] - m->beat_times[i - 1], m->beat_period, 1e-9) << i;
    }
    // The beats sit on the clicks (0.25 s + k·0.5 s), to within a frame's hop (23 ms).
    for (double t : m->beat_times) {
      const double off = std::remainder(t - 0.25, 0.5);
      EXPECT_LT(std::abs(off), 0.03) << rate << ": beat at " << t;
    }
    for (std::size_t i = 0; i < m->count(); ++i) {
      float length = 0;
      for (float v : m->chroma[i]) length += v * v;
      EXPECT_NEAR(length, 1.0f, 1e-4f) << i;
      EXPECT_GE(m->novelty[i], 0.0f);
      EXPECT_LE(m->novelty[i], 1.0f);
    }
    EXPECT_EQ(m->novelty[0], 1.0f);
  }
}

TEST(BeatAnalysis, TempoHintWithinItsRangeChoosesTheLag) {
  const DecodedAudio clicks = beat_track_audio({.bpm = 120, .seconds = 20});
  const auto at_60 = analyze_audio(clicks, 60.0);
  ASSERT_TRUE(at_60) << at_60.error();
  EXPECT_NEAR(at_60->bpm, 60.0, 3.0);
  for (double ignored : {300.0, 40.0, 221.0}) {
    const auto m = analyze_audio(clicks, ignored);
    ASSERT_TRUE(m) << m.error();
    EXPECT_NEAR(m->bpm, 120.0, 1.0) << "hint " << ignored;
  }
}

TEST(BeatTracking, HintWindowAndPriorPickTheLag) {
  // An envelope with a pulse every 20 frames at 43 frames per second: 129 beats per minute, and
  // its multiples at 40 and 60 frames (64.6 and 43 beats per minute).
  const double fps = 22050.0 / 512.0;
  std::vector<double> env(2000, 0.0);
  for (std::size_t i = 5; i < env.size(); i += 20) env[i] = 1.0;
  const TempoLag prior = estimate_tempo_lag(env, fps, {});
  EXPECT_NEAR(60.0 * fps / prior.lag, 129.2, 129.2 * 0.05);
  const TempoLag hinted = estimate_tempo_lag(env, fps, 64.0);
  EXPECT_NEAR(60.0 * fps / hinted.lag, 64.0, 64.0 * 0.05);
  const TempoLag ignored = estimate_tempo_lag(env, fps, 300.0);
  EXPECT_DOUBLE_EQ(ignored.lag, prior.lag);
  EXPECT_EQ(prior.lag_min, 12u);  // ⌊60·43.07/200⌋
  EXPECT_EQ(prior.lag_max, 47u);  // ⌈60·43.07/55⌉
}

TEST(BeatTracking, SilenceGivesTheShortestLag) {
  const double fps = 22050.0 / 512.0;
  const std::vector<float> flux(800, 0.0f);
  const std::vector<double> env = onset_envelope(flux, fps);
  for (double v : env) ASSERT_EQ(v, 0.0);
  const TempoLag t = estimate_tempo_lag(env, fps, {});
  EXPECT_EQ(t.lag, static_cast<double>(t.lag_min));
  // Through the whole analysis silence does not fail on a division either.
  const auto m = analyze_audio(silence_audio(22050, 10), {});
  if (m) {
    EXPECT_NEAR(m->bpm, 60.0 * fps / t.lag_min, 2.0);
  } else {
    EXPECT_EQ(m.error(), "не нашёл ритм");
  }
}

TEST(BeatTracking, OnsetEnvelopeRemovesTheLocalMeanAndScales) {
  // fps 8: the mean runs over ±2 frames. A lone step of 5 among zeros: 5 − 1 = 4 at the step.
  const std::vector<float> v = {0, 0, 0, 0, 5, 0, 0, 0, 0};
  const std::vector<double> env = onset_envelope(v, 8.0);
  ASSERT_EQ(env.size(), v.size());
  for (std::size_t j = 0; j < env.size(); ++j) {
    if (j != 4) {
      EXPECT_EQ(env[j], 0.0) << j;
    }
  }
  EXPECT_NEAR(env[4], 4.0 / std::sqrt(16.0 / 9.0), 1e-12);
}

TEST(BeatAnalysis, TooShortAndRhythmlessSounds) {
  // 16,383 analysis samples are too few, 16,384 are enough to go on.
  EXPECT_EQ(analyze_audio(silence_audio(22050, 16383.0 / 22050), {}).error(), "трек слишком короткий");
  const auto enough = analyze_audio(silence_audio(22050, 16384.0 / 22050), {});
  EXPECT_TRUE(!enough || enough.error() == "не нашёл ритм");

  // Irregular noise bursts over 5 s: too few beats to track.
  DecodedAudio bursts = silence_audio(22050, 5);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.8f, 0.8f);
  for (double at : {0.3, 0.45, 1.7, 2.05, 3.9, 4.1}) {
    const std::size_t begin = static_cast<std::size_t>(at * 22050);
    for (std::size_t k = 0; k < 1500; ++k) bursts.samples[begin + k] = u(rng);
  }
  EXPECT_EQ(analyze_audio(bursts, {}).error(), "не нашёл ритм");

  // At 1 kHz the shortest lag is 0 frames: no rhythm rather than a division by zero.
  EXPECT_EQ(analyze_audio(silence_audio(1000, 20), {}).error(), "не нашёл ритм");
}

TEST(BeatAnalysis, FromAFileAndItsErrors) {
  zv::testing::ScratchDir dir;
  const auto half = dir.path() / "half.wav";
  ASSERT_TRUE(zv::testing::run_tool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", half.string(), "synth", "0.5", "sine", "440"}));
  EXPECT_EQ(analyze_beats(half, {}).error(), "трек слишком короткий");
  const auto clicks = dir.path() / "clicks.wav";
  // A sox click track: a 10 ms 1 kHz blip every half second, 12 s.
  ASSERT_TRUE(zv::testing::run_tool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", clicks.string(),
                                     "synth", "0.01", "sine", "1000", "pad", "0", "0.49", "repeat", "23"}));
  const auto track = analyze_beats(clicks, {});
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->audio.channels, 2);
  EXPECT_EQ(track->audio.frames(), 24u * 22050u);
  EXPECT_NEAR(track->analysis.bpm, 120.0, 1.0);
  EXPECT_FALSE(analyze_beats(dir.path() / "missing.wav", {}));
}

TEST(BeatAnalysis, DownbeatFollowsTheBarStarts) {
  // Chords change and the kick is loudest on every fourth beat from the first.
  const auto m = analyze_audio(beat_track_audio({.bpm = 120, .seconds = 24, .chords = true}), {});
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->on_grid);
  const double bar_start = m->beat_times[m->downbeat];
  const double off = std::remainder(bar_start - 0.25, 2.0);
  EXPECT_LT(std::abs(off), 0.03) << "downbeat " << m->downbeat << " at " << bar_start;
}

TEST(BeatSimilarity, RunsInsideTheBeatsAndSymmetric) {
  const auto m = analyze_audio(beat_track_audio({.bpm = 120, .seconds = 24, .chords = true}), {});
  ASSERT_TRUE(m) << m.error();
  const std::size_t count = m->count();
  EXPECT_TRUE(beat_similarity(*m, count - 4, 0, 4));
  EXPECT_FALSE(beat_similarity(*m, count - 3, 0, 4));
  EXPECT_FALSE(beat_similarity(*m, 0, count - 3, 4));
  EXPECT_NEAR(*beat_similarity(*m, 0, 0, 8), 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(*beat_similarity(*m, 1, 9, 4), *beat_similarity(*m, 9, 1, 4));
  // A bar four bars on has the same chord; the next bar another one.
  const std::size_t d = m->downbeat;
  EXPECT_GT(*beat_similarity(*m, d, d + 16, 4), *beat_similarity(*m, d, d + 4, 4));
  for (std::size_t a = 0; a + 4 <= count; a += 3) {
    const float s = *beat_similarity(*m, a, d, 4);
    EXPECT_GE(s, 0.0f);
    EXPECT_LE(s, 1.0f + 1e-6f);
  }
}

}  // namespace
}  // namespace zv::audio
