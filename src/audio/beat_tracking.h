#pragma once
// The tempo and beat stages of the beat analysis, on per-frame series of the 512-sample hop
// (frame rate fps = analysis rate ÷ 512): the onset envelope, the autocorrelation tempo with its
// prior or a hint, the dynamic-programming beat tracker (tightness 100) and the refinement that
// puts the beats on an exact regular grid when the tracked beats allow it. Pure functions of
// their inputs; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace zv::audio {

// The series minus its local mean over ±⌊fps/4⌋ frames, rectified, divided by its root mean
// square (at least 1e-9, so silence gives zeros rather than a division by zero).
std::vector<double> onset_envelope(std::span<const float> series, double fps);

// The beat period found by autocorrelation, in frames (fractional after parabolic refinement).
struct TempoLag {
  double lag = 0;
  std::size_t lag_min = 0;  // ⌊60·fps/200⌋: 200 beats per minute
  std::size_t lag_max = 0;  // ⌈60·fps/55⌉: 55 beats per minute
};

// A hint of 50 to 220 beats per minute keeps only the lags within 5 % of it; without a usable
// hint a log-normal prior around 120 beats per minute weighs the lags. Ties go to the smaller lag.
TempoLag estimate_tempo_lag(std::span<const double> env, double fps, std::optional<double> bpm_hint);

// The beat frames of the best path through the envelope's local score, ascending. Needs lag ≥ 1.
std::vector<std::size_t> track_beats(std::span<const double> env, double lag);

// The beats as fractional frame positions: an exact grid of the best period and phase near the
// lag when the tracked beats lie within 1.5 frames of it (median), else the tracked beats.
struct BeatGrid {
  std::vector<double> positions;
  bool on_grid = false;
  double period_frames = 0;  // the grid's period; 0 when the tracked beats are kept
};
BeatGrid refine_beat_grid(std::span<const double> env, double lag, std::span<const std::size_t> tracked);

}  // namespace zv::audio
