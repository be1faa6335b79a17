/*
 * Finds the beats of a piece of music and describes each one. The sound is averaged down to mono
 * at a lower rate and cut into windows one hop apart, whose spectra give loudness, onset strength,
 * pitch content and band energy. Onset strength drives the tempo estimate, the tracking and the
 * refined grid; the other series are then summed over the frames of each beat. From these sums
 * come the novelty and the downbeat, and beat_similarity later compares stretches of beats by the
 * same features.
 */
#include "audio/beat_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "audio/beat_tracking.h"
#include "audio/fft.h"

namespace zv::audio {

namespace {

constexpr std::size_t kBins = kAnalysisWindow / 2;  // bins 0 .. 1023; bin 0 is not used
// Fewer tracked beats than this are reported as no rhythm found.
constexpr std::size_t kMinTrackedBeats = 16;

// What every frame of 2048 samples contributes.
struct FrameSeries {
  // The number of frames; each vector below holds one entry per frame.
  std::size_t count = 0;
  std::vector<float> rms;
  std::vector<float> flux;
  std::vector<float> bass_flux;
  std::vector<std::array<float, 12>> chroma;
  std::vector<std::array<float, 3>> bands;
};

// Pitch class of each bin (60 Hz to 4 kHz, the nearest MIDI pitch), or -1.
std::vector<int> pitch_classes(double rate_hz) {
  std::vector<int> classes(kBins, -1);
  for (std::size_t k = 0; k < kBins; ++k) {
    const double f = static_cast<double>(k) * rate_hz / static_cast<double>(kAnalysisWindow);
    if (f < 60.0 || f > 4000.0) continue;
    // 440 Hz gives pitch 69 and class 9, and 261.6 Hz gives pitch 60 and class 0, so classes count
    // up from C. The second modulo keeps the result in 0..11 for a negative pitch too.
    const long pitch = std::lround(69.0 + 12.0 * std::log2(f / 440.0));
    classes[k] = static_cast<int>(((pitch % 12) + 12) % 12);
  }
  return classes;
}

FrameSeries frame_series(const std::vector<float>& mono, double rate_hz) {
  FrameSeries s;
  // Needs at least one full window of samples, because the subtraction is unsigned. Exactly one
  // window gives one frame, and samples after the last full window are left out.
  s.count = (mono.size() - kAnalysisWindow) / kAnalysisHop + 1;
  s.rms.resize(s.count);
  s.flux.assign(s.count, 0.0f);
  s.bass_flux.assign(s.count, 0.0f);
  s.chroma.assign(s.count, {});
  s.bands.assign(s.count, {});

  std::array<float, kAnalysisWindow> window;
  for (std::size_t n = 0; n < kAnalysisWindow; ++n) {
    // A Hann window, which fades both ends of the frame so that its cut edges do not smear energy
    // over the spectrum.
    window[n] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(n) /
                                       static_cast<float>(kAnalysisWindow));
  }
  const std::vector<int> classes = pitch_classes(rate_hz);
  // The first bin at or above a frequency: bass flux below 150 Hz, bands split at 200 Hz and 2 kHz.
  auto first_bin_from = [&](double hz) {
    // Stops at kBins when the rate is too low to reach the frequency, which leaves the band above
    // it empty.
    std::size_t k = 0;
    while (k < kBins && static_cast<double>(k) * rate_hz / static_cast<double>(kAnalysisWindow) < hz) ++k;
    return k;
  };
  // At 22050 Hz a bin is about 10.77 Hz wide, so the bass ends before bin 14 and the bands start
  // at bins 0, 19 and 186.
  const std::size_t bass_end = first_bin_from(150.0);
  const std::size_t band_starts[3] = {0, first_bin_from(200.0), first_bin_from(2000.0)};
  const RealFft fft(kAnalysisWindow);  // the one plan of this analysis
  std::vector<float> in(kAnalysisWindow);
  // A real transform of N samples has N/2 + 1 bins; the loop below uses neither the first nor the
  // last.
  std::vector<std::complex<float>> out(kBins + 1);
  // Starting from zero makes the first frame's flux its whole log spectrum.
  std::vector<float> previous(kBins, 0.0f);
  for (std::size_t j = 0; j < s.count; ++j) {
    const float* x = mono.data() + j * kAnalysisHop;
    float squares = 0;
    for (std::size_t n = 0; n < kAnalysisWindow; ++n) {
      // Loudness is taken from the plain samples, before the window weakens the edges.
      squares += x[n] * x[n];
      in[n] = x[n] * window[n];
    }
    s.rms[j] = std::sqrt(squares / static_cast<float>(kAnalysisWindow));
    fft.forward(in, out);
    float flux = 0, bass_flux = 0;
    auto& chroma = s.chroma[j];
    auto& bands = s.bands[j];
    // Not initialised, and entry 0 is never written, so the band sums below must start at bin 1.
    std::array<float, kBins> power;
    for (std::size_t k = 1; k < kBins; ++k) {
      // |X(k)|: no overflow to guard against at these magnitudes, so no hypot.
      const float re = out[k].real(), im = out[k].imag();
      const float q = re * re + im * im;
      // The logarithm keeps loud bins from drowning quiet ones, and the added 1 makes silence
      // exactly 0.
      const float l = std::log(100.0f * std::sqrt(q) + 1.0f);
      const float d = l - previous[k];
      // Only rises count, as an onset adds energy; a fading note must not cancel a new one in
      // another bin.
      if (d > 0) {
        flux += d;
        if (k < bass_end) bass_flux += d;
      }
      previous[k] = l;
      power[k] = q;
      if (classes[k] >= 0) chroma[static_cast<std::size_t>(classes[k])] += q;
    }
    for (std::size_t b = 0; b < 3; ++b) {
      const std::size_t to = b < 2 ? band_starts[b + 1] : kBins;
      float sum = 0;
      for (std::size_t k = std::max<std::size_t>(band_starts[b], 1); k < to; ++k) sum += power[k];
      bands[b] = sum;
    }
    s.flux[j] = flux;
    s.bass_flux[j] = bass_flux;
  }
  return s;
}

// For vectors of unit length this is the cosine of the angle between them, which is how the
// per-beat chroma uses it.
float dot(const std::array<float, 12>& a, const std::array<float, 12>& b) {
  float sum = 0;
  for (std::size_t c = 0; c < 12; ++c) sum += a[c] * b[c];
  return sum;
}

}  // namespace

std::uint32_t decimation_factor(std::uint32_t sample_rate_hz) {
  // 44100 Hz gives 2 and 48000 Hz also gives 2, leaving 24000 Hz. At 8000 Hz the rounding gives 0,
  // which is raised to 1, so low rates stay as they are.
  const long factor = std::lround(static_cast<double>(sample_rate_hz) / 22050.0);
  return static_cast<std::uint32_t>(std::max(1L, factor));
}

AnalysisSignal analysis_signal(const DecodedAudio& audio) {
  AnalysisSignal s;
  s.factor = decimation_factor(audio.sample_rate);
  s.rate_hz = static_cast<double>(audio.sample_rate) / static_cast<double>(s.factor);
  // A channel count of 0 is treated as 1, which keeps the group and the divisor above zero.
  const std::size_t channels = std::max<std::size_t>(audio.channels, 1);
  const std::size_t group = channels * s.factor;  // samples averaged into one
  const std::size_t count = audio.frames() / s.factor;
  s.mono.resize(count);
  const float divisor = static_cast<float>(group);
  for (std::size_t i = 0; i < count; ++i) {
    // One average both mixes the interleaved channels and lowers the rate: stereo at 44100 Hz
    // takes 4 samples, two from each channel. Frames that do not fill a last group are dropped.
    const float* x = audio.samples.data() + i * group;
    float sum = 0;
    for (std::size_t k = 0; k < group; ++k) sum += x[k];
    s.mono[i] = sum / divisor;
  }
  return s;
}

Result<MusicAnalysis> analyze_audio(const DecodedAudio& audio, std::optional<double> bpm_hint) {
  const AnalysisSignal signal = analysis_signal(audio);
  // Must come before frame_series, which cannot take less than one window.
  if (signal.mono.size() < kMinAnalysisSamples) return error("трек слишком короткий");
  const double ra = signal.rate_hz;
  const double fps = ra / static_cast<double>(kAnalysisHop);
  const FrameSeries frames = frame_series(signal.mono, ra);
  const std::size_t n_frames = frames.count;

  const std::vector<double> env = onset_envelope(frames.flux, fps);
  const std::vector<double> bass_env = onset_envelope(frames.bass_flux, fps);
  const TempoLag tempo = estimate_tempo_lag(env, fps, bpm_hint);
  // Below one frame a beat cannot be told from the next (sample rates under about 1.7 kHz).
  if (!(tempo.lag >= 1.0)) return error("не нашёл ритм");
  const std::vector<std::size_t> tracked = track_beats(env, tempo.lag);
  if (tracked.size() < kMinTrackedBeats) return error("не нашёл ритм");
  const BeatGrid grid = refine_beat_grid(env, tempo.lag, tracked);

  MusicAnalysis m;
  const std::size_t count = grid.positions.size();
  std::vector<std::size_t> frame_of(count);
  m.beat_times.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double x = grid.positions[i];
    // A frame position is turned into the time of its window's middle: at 22050 Hz position 0 is
    // 1024 samples in, about 0.046 s.
    m.beat_times[i] = (x * static_cast<double>(kAnalysisHop) + static_cast<double>(kAnalysisWindow / 2)) / ra;
    // Grid positions can be fractional; a negative one is raised to 0 before the cast to an
    // unsigned index.
    frame_of[i] = static_cast<std::size_t>(std::max(0.0, std::round(x)));
  }
  m.on_grid = grid.on_grid;
  if (grid.on_grid) {
    m.beat_period = grid.period_frames * static_cast<double>(kAnalysisHop) / ra;
  } else {
    // Off the grid the period is the mean gap, and count beats have count - 1 gaps. A single beat
    // gives 0, which the next step raises before dividing.
    m.beat_period = count > 1 ? (m.beat_times.back() - m.beat_times.front()) / static_cast<double>(count - 1) : 0.0;
  }
  m.bpm = 60.0 / std::max(m.beat_period, 0.000001);

  // Per-beat features over the frames each beat owns: up to the next beat, ⌊lag⌋ for the last.
  m.chroma.resize(count);
  m.bands.resize(count);
  m.rms.resize(count);
  m.novelty.resize(count);
  const std::size_t last_span = static_cast<std::size_t>(std::floor(tempo.lag));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t start = frame_of[i];
    std::size_t end = i + 1 < count ? frame_of[i + 1] : start + last_span;
    // Two beats can round to the same frame; each still owns at least one, so n is never 0 and the
    // unsigned difference cannot wrap.
    end = std::max(end, start + 1);
    const float n = static_cast<float>(end - start);
    std::array<float, 12> chroma{};
    std::array<float, 3> bands{};
    float rms = 0;
    // A span that reaches past the last frame is cut there, so no index leaves the series.
    for (std::size_t j = start; j < std::min(end, n_frames); ++j) {
      for (std::size_t c = 0; c < 12; ++c) chroma[c] += frames.chroma[j][c];
      for (std::size_t b = 0; b < 3; ++b) bands[b] += frames.bands[j][b];
      rms += frames.rms[j];
    }
    const float length = std::sqrt(dot(chroma, chroma));
    // A silent beat has length 0; the small divisor leaves its chroma all zero instead of NaN.
    const float divisor = length > 1e-12f ? length : 1e-12f;
    for (float& v : chroma) v /= divisor;
    // The added term keeps the logarithm finite: a silent band ends near -20.7.
    for (float& v : bands) v = std::log(v / n + 0.000000001f);
    m.chroma[i] = chroma;
    m.bands[i] = bands;
    m.rms[i] = rms / n;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Beats with the same harmony score 0 and beats with no shared pitch class score 1. The first
    // beat has no predecessor and gets 1, and the maximum removes tiny negative values from
    // rounding.
    m.novelty[i] = i == 0 ? 1.0f : std::max(1.0f - dot(m.chroma[i - 1], m.chroma[i]), 0.0f);
  }

  // The downbeat: the phase of four whose beats change harmony most and carry the bass onsets.
  double best = -1;
  for (std::uint32_t p = 0; p < 4; ++p) {
    double score = 0;
    for (std::size_t i = p; i < count; i += 4) {
      // Novelty counts double beside the bass onset at the beat's frame. The index is limited
      // because a beat may round past the last frame.
      score += 2.0 * static_cast<double>(m.novelty[i]) + bass_env[std::min(frame_of[i], n_frames - 1)];
    }
    // On equal scores the later phase wins.
    if (score >= best) {
      best = score;
      m.downbeat = p;
    }
  }
  return m;
}

Result<AnalyzedTrack> analyze_beats(const std::filesystem::path& path, std::optional<double> bpm_hint) {
  // The sample limit is applied while decoding, so the analysis sees only what was kept.
  auto decoded = decode_audio(path, kLoopMaxSamples);
  if (!decoded) return std::move(decoded).take_error();
  auto analysis = analyze_audio(*decoded, bpm_hint);
  if (!analysis) return std::move(analysis).take_error();
  // The samples are moved only now, after the analysis has read them, and travel on with the
  // result so the caller need not decode again.
  return AnalyzedTrack{std::move(*decoded), std::move(*analysis)};
}

std::optional<float> beat_similarity(const MusicAnalysis& m, std::size_t a, std::size_t b, std::size_t n) {
  const std::size_t count = m.count();
  // Both runs must fit whole: with 13 beats, a run of 4 from beat 10 gives no value.
  if (a + n > count || b + n > count) return std::nullopt;
  if (n == 0) return std::nullopt;
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = m.bands[a + i];
    const auto& y = m.bands[b + i];
    const float spread = (std::abs(x[0] - y[0]) + std::abs(x[1] - y[1]) + std::abs(x[2] - y[2])) / 3.0f;
    // Harmony weighs 0.7 and the band levels 0.3. Equal beats that are not silent score 1; if the
    // bands differ by 1 on average in log energy, the second part falls to about 0.11 and the beat
    // scores 0.81.
    sum += 0.7f * dot(m.chroma[a + i], m.chroma[b + i]) + 0.3f * std::exp(-spread);
  }
  return sum / static_cast<float>(n);
}

}  // namespace zv::audio
