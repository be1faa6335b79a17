#pragma once
// Rhythmic test music rendered in memory: a click on every beat (a 1 kHz blip over a 60 Hz kick,
// the kick twice as loud on the first beat of each bar of four), optionally a sustained triad per
// bar (C, A minor, F, G in turn, so the harmony changes at bar starts), swing (every second beat
// late by a fraction of a beat) and white noise. Deterministic for a seed.
//
//   auto audio = zv::testing::beat_track_audio({.bpm = 120, .seconds = 20});

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "audio/decode.h"

namespace zv::testing {

struct BeatTrackSpec {
  std::uint32_t rate_hz = 44100;
  double bpm = 120;
  double seconds = 20;
  std::uint16_t channels = 1;
  double first_beat_s = 0.25;
  bool chords = false;
  double swing = 0;   // every second beat this fraction of a beat late
  double noise = 0;   // amplitude of added white noise
  std::uint32_t seed = 1;
};

// The instant of beat i.
inline double beat_instant(const BeatTrackSpec& s, std::size_t i) {
  const double period = 60.0 / s.bpm;
  return s.first_beat_s + static_cast<double>(i) * period + (i % 2 == 1 ? s.swing * period : 0.0);
}

inline audio::DecodedAudio beat_track_audio(const BeatTrackSpec& s) {
  const std::size_t frames = static_cast<std::size_t>(s.seconds * s.rate_hz);
  std::vector<float> mono(frames, 0.0f);
  const double rate = s.rate_hz;
  const double period = 60.0 / s.bpm;
  const double two_pi = 2.0 * std::numbers::pi;
  for (std::size_t i = 0;; ++i) {
    const double t0 = beat_instant(s, i);
    if (t0 >= s.seconds) break;
    const double kick = i % 4 == 0 ? 0.5 : 0.25;
    const std::size_t begin = static_cast<std::size_t>(std::round(t0 * rate));
    const std::size_t length = static_cast<std::size_t>(0.12 * rate);
    for (std::size_t k = 0; k < length && begin + k < frames; ++k) {
      const double t = static_cast<double>(k) / rate;
      const double blip = t < 0.015 ? 0.3 * std::sin(two_pi * 1000.0 * t) * std::exp(-t / 0.004) : 0.0;
      mono[begin + k] += static_cast<float>(blip + kick * std::sin(two_pi * 60.0 * t) * std::exp(-t / 0.03));
    }
  }
  if (s.chords) {
    // C E G, A C E, F A C, G B D: one bar each, from the first beat on.
    static constexpr double kTriads[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    for (std::size_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(f) / rate;
      if (t < s.first_beat_s) continue;
      const std::size_t bar = static_cast<std::size_t>((t - s.first_beat_s) / (4 * period));
      const auto& triad = kTriads[bar % 4];
      double v = 0;
      for (double hz : triad) v += std::sin(two_pi * hz * t);
      mono[f] += static_cast<float>(0.05 * v);
    }
  }
  if (s.noise > 0) {
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : mono) v += static_cast<float>(s.noise) * u(rng);
  }
  audio::DecodedAudio a;
  a.channels = s.channels;
  a.sample_rate = s.rate_hz;
  a.bits_per_sample = 16;
  a.samples.reserve(frames * s.channels);
  for (float v : mono) {
    for (std::uint16_t c = 0; c < s.channels; ++c) a.samples.push_back(v);
  }
  return a;
}

// Silence of the given length.
inline audio::DecodedAudio silence_audio(std::uint32_t rate_hz, double seconds, std::uint16_t channels = 1) {
  audio::DecodedAudio a;
  a.channels = channels;
  a.sample_rate = rate_hz;
  a.bits_per_sample = 16;
  a.samples.assign(static_cast<std::size_t>(seconds * rate_hz) * channels, 0.0f);
  return a;
}

}  // namespace zv::testing
