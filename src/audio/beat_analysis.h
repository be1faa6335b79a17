#pragma once
// The beat and bar analysis of a music file: beat instants, the downbeat phase of bars of four
// beats, the tempo and per-beat features (pitch-class profile, band energies, loudness, harmonic
// change) that the loop and fragment finder cuts and compares by. The sound is decoded whole,
// mixed to mono and box-decimated to about 22 kHz, then read in Hann windows of 2048 samples every
// 512 samples through one FFT plan per analysis. Runs on the calling thread and keeps nothing
// between calls.
//
// Errors: the decoder's texts (decode.h, among them "слишком длинный" above 60,000,000 samples),
// "трек слишком короткий" below 16,384 analysis samples, "не нашёл ритм" when fewer than 16
// beats are tracked (or the beat period comes out below one frame, at very low sample rates).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "audio/decode.h"
#include "records/result.h"

namespace zv::audio {

inline constexpr std::size_t kAnalysisWindow = 2048;
inline constexpr std::size_t kAnalysisHop = 512;
inline constexpr std::size_t kMinAnalysisSamples = 16'384;

// Every vector has one entry per beat.
struct MusicAnalysis {
  std::vector<double> beat_times;             // seconds from the start of the file, ascending
  std::vector<std::array<float, 12>> chroma;  // pitch classes C, C♯, ... B, unit length
  std::vector<std::array<float, 3>> bands;    // ln of the mean power below 200 Hz, to 2 kHz, above
  std::vector<float> rms;                     // mean frame RMS level of the beat's frames
  std::vector<float> novelty;                 // harmonic change from the previous beat, 0..1
  std::uint32_t downbeat = 0;                 // 0..3: the first beat that starts a bar
  double bpm = 0;
  double beat_period = 0;                     // seconds
  bool on_grid = false;                       // the beats form an exact regular grid

  std::size_t count() const { return beat_times.size(); }
};

// The decoded sound, kept for cutting, and its analysis.
struct AnalyzedTrack {
  DecodedAudio audio;
  MusicAnalysis analysis;
};

// The mono signal the analysis reads: frames averaged over the channels and `factor` frames
// (box decimation, no filter), at rate_hz = sample rate ÷ factor.
struct AnalysisSignal {
  std::vector<float> mono;
  std::uint32_t factor = 1;  // sample rate ÷ 22,050 rounded half away from zero, at least 1
  double rate_hz = 0;
};
std::uint32_t decimation_factor(std::uint32_t sample_rate_hz);
AnalysisSignal analysis_signal(const DecodedAudio& audio);

// Decodes `path` (at most 60,000,000 samples) and analyses it. A tempo hint of 50 to 220 beats
// per minute narrows the tempo to within 5 % of it; other hints are ignored.
Result<AnalyzedTrack> analyze_beats(const std::filesystem::path& path, std::optional<double> bpm_hint);

// The analysis of a sound already decoded.
Result<MusicAnalysis> analyze_audio(const DecodedAudio& audio, std::optional<double> bpm_hint);

// How alike the runs of n beats from a and from b sound (harmony 0.7, band levels 0.3), 0..1;
// none when either run passes the last beat.
std::optional<float> beat_similarity(const MusicAnalysis& analysis, std::size_t a, std::size_t b, std::size_t n);

}  // namespace zv::audio
