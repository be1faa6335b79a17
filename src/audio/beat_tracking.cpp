/*
 * Turns a per-frame onset strength series into beat positions, all counted in frames. The series
 * is first made into an envelope of local peaks; autocorrelation of that envelope gives the beat
 * period, dynamic programming picks the frames that best follow it, and a grid search tries to
 * replace them by evenly spaced positions. The stages share no state: the envelope and lag are
 * passed on as arguments, so both must come from the same frame rate.
 */
#include "audio/beat_tracking.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zv::audio {

std::vector<double> onset_envelope(std::span<const float> series, double fps) {
  const std::size_t n = series.size();
  std::vector<double> out(n, 0.0);
  if (n == 0) return out;
  const std::size_t half = static_cast<std::size_t>(std::max(0.0, std::floor(fps / 4.0)));
  // Prefix sums make each local mean one subtraction.
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t j = 0; j < n; ++j) prefix[j + 1] = prefix[j] + static_cast<double>(series[j]);
  double squares = 0;
  for (std::size_t j = 0; j < n; ++j) {
    // The window is cut at both ends of the series and the divisor shrinks with it. At 43 frames
    // per second half is 10, so frame 0 is averaged over 11 frames and a middle one over 21.
    const std::size_t lo = j >= half ? j - half : 0;
    const std::size_t hi = std::min(n - 1, j + half);
    const double mean = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
    out[j] = std::max(static_cast<double>(series[j]) - mean, 0.0);
    squares += out[j] * out[j];
  }
  const double scale = std::max(std::sqrt(squares / static_cast<double>(n)), 1e-9);
  for (double& v : out) v /= scale;
  return out;
}

TempoLag estimate_tempo_lag(std::span<const double> env, double fps, std::optional<double> bpm_hint) {
  const std::size_t n = env.size();
  TempoLag t;
  t.lag_min = static_cast<std::size_t>(std::floor(60.0 * fps / 200.0));
  t.lag_max = static_cast<std::size_t>(std::ceil(60.0 * fps / 55.0));
  // Two extra slots: lag_max + 1 is filled as well, so the parabola below has a right neighbour
  // even when best is lag_max.
  std::vector<double> ac(t.lag_max + 2, 0.0);
  // Stopping at lag + 1 <= n keeps the unsigned n - lag at 1 or more; lags longer than the
  // envelope keep a score of 0.
  for (std::size_t lag = t.lag_min; lag <= t.lag_max + 1 && lag + 1 <= n; ++lag) {
    double sum = 0;
    for (std::size_t i = 0; i + lag < n; ++i) sum += env[i] * env[i + lag];
    ac[lag] = sum / static_cast<double>(n - lag);
  }
  const bool hinted = bpm_hint && *bpm_hint >= 50.0 && *bpm_hint <= 220.0;
  std::size_t best = t.lag_min;
  double best_product = -std::numeric_limits<double>::infinity();
  for (std::size_t lag = t.lag_min; lag <= t.lag_max; ++lag) {
    const double bpm = 60.0 * fps / static_cast<double>(lag);
    double weight;
    if (hinted) {
      weight = std::abs(bpm / *bpm_hint - 1.0) < 0.05 ? 1.0 : 0.0;
    } else {
      // Distance from 120 in octaves, so half and double tempo weigh the same: 60 gives -1.11 and
      // a weight of about 0.54.
      const double octaves = std::log2(bpm / 120.0) / 0.9;
      weight = std::exp(-0.5 * octaves * octaves);
    }
    // A lag of 0 (frame rates below 3.4 per second) has an infinite tempo and no weight.
    if (!std::isfinite(weight)) weight = 0;
    const double product = weight * ac[lag];
    if (product > best_product) {
      best_product = product;
      best = lag;
    }
  }
  // The parabola runs through the unweighted values; below lag_min nothing was computed, so 0
  // stands in.
  const double y0 = best >= 1 && best - 1 >= t.lag_min ? ac[best - 1] : 0.0;
  const double y1 = ac[best];
  const double y2 = ac[best + 1];
  const double c = y0 - 2.0 * y1 + y2;
  t.lag = static_cast<double>(best);
  // Vertex offset: values 2, 4, 3 give c = -3 and a shift of +0.17. The clamp matters because best
  // is the peak of the weighted product, so the raw values need not peak there.
  if (std::abs(c) > 1e-12) t.lag += std::clamp(0.5 * (y0 - y2) / c, -0.5, 0.5);
  return t;
}

std::vector<std::size_t> track_beats(std::span<const double> env, double lag) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(env.size());
  if (n == 0 || !(lag >= 1.0)) return {};

  // Local score: the envelope smoothed by a Gaussian of σ = lag/32 over ±round(lag) frames.
  const std::ptrdiff_t reach = static_cast<std::ptrdiff_t>(std::round(lag));
  std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
  for (std::ptrdiff_t m = -reach; m <= reach; ++m) {
    const double z = 32.0 * static_cast<double>(m) / lag;
    kernel[static_cast<std::size_t>(m + reach)] = std::exp(-0.5 * z * z);
  }
  std::vector<double> local(static_cast<std::size_t>(n), 0.0);
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    double sum = 0;
    for (std::ptrdiff_t m = std::max(-reach, -k); m <= reach && k + m < n; ++m) {
      sum += kernel[static_cast<std::size_t>(m + reach)] * env[static_cast<std::size_t>(k + m)];
    }
    local[static_cast<std::size_t>(k)] = sum;
  }

  // The best path: each beat follows one 0.5 to 2 lags earlier, a gap away from the lag penalised
  // by 100·ln²(gap/lag).
  const std::ptrdiff_t far = static_cast<std::ptrdiff_t>(std::round(2.0 * lag));
  // With lag at least 1 this rounds to at least 1, so a predecessor is always an earlier frame
  // whose cum is final.
  const std::ptrdiff_t near = static_cast<std::ptrdiff_t>(std::round(lag / 2.0));
  std::vector<double> penalty(static_cast<std::size_t>(far + 1), 0.0);
  for (std::ptrdiff_t gap = std::max<std::ptrdiff_t>(near, 1); gap <= far; ++gap) {
    // The logarithm makes half and double the lag equally costly, about 48 each; at lag 20 a gap
    // of 22 costs only 0.9.
    const double l = std::log(static_cast<double>(gap) / lag);
    penalty[static_cast<std::size_t>(gap)] = -100.0 * l * l;
  }
  std::vector<double> cum(static_cast<std::size_t>(n), 0.0);
  std::vector<std::ptrdiff_t> back(static_cast<std::size_t>(n), -1);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(i - far, 0);
    // Negative for the first near frames, which skips the loop and leaves them as path starts.
    // Later frames take the best predecessor even when its score is negative, so each path reaches
    // back into those first frames.
    const std::ptrdiff_t last = i - near;
    double best = -std::numeric_limits<double>::infinity();
    std::ptrdiff_t from = -1;
    for (std::ptrdiff_t j = first; j <= last; ++j) {
      const double s = penalty[static_cast<std::size_t>(i - j)] + cum[static_cast<std::size_t>(j)];
      if (s > best) {
        best = s;
        from = j;
      }
    }
    back[static_cast<std::size_t>(i)] = from;
    cum[static_cast<std::size_t>(i)] = local[static_cast<std::size_t>(i)] + (from >= 0 ? best : 0.0);
  }

  // The last beat lies in the final ⌊2·lag⌋ frames; the later frame wins a tie.
  std::ptrdiff_t end = std::max<std::ptrdiff_t>(n - static_cast<std::ptrdiff_t>(std::floor(2.0 * lag)), 0);
  std::ptrdiff_t at = end;
  for (std::ptrdiff_t i = end; i < n; ++i) {
    if (cum[static_cast<std::size_t>(i)] >= cum[static_cast<std::size_t>(at)]) at = i;
  }
  std::vector<std::size_t> beats;
  for (; at >= 0; at = back[static_cast<std::size_t>(at)]) beats.push_back(static_cast<std::size_t>(at));
  std::reverse(beats.begin(), beats.end());
  return beats;
}

namespace {

// Σ of the linearly interpolated envelope at φ, φ + T, φ + 2T, ... below the last frame.
double grid_sum(std::span<const double> env, double period, double phase) {
  // Stopping below the last frame keeps env[i + 1] in range. The loop ends only for a positive
  // period.
  const double limit = static_cast<double>(env.size()) - 1.0;
  double sum = 0;
  for (std::size_t q = 0;; ++q) {
    // Multiplying rather than adding up the period keeps rounding errors from growing along the
    // track.
    const double x = phase + static_cast<double>(q) * period;
    if (!(x < limit)) break;
    const double whole = std::floor(x);
    const double r = x - whole;
    const std::size_t i = static_cast<std::size_t>(whole);
    sum += (1.0 - r) * env[i] + r * env[i + 1];
  }
  return sum;
}

}  // namespace

BeatGrid refine_beat_grid(std::span<const double> env, double lag, std::span<const std::size_t> tracked) {
  BeatGrid grid;
  for (std::size_t b : tracked) grid.positions.push_back(static_cast<double>(b));
  if (tracked.empty() || env.size() < 2 || !(lag > 0)) return grid;

  // Coarse: periods within ±1.2 % of the lag, phases every half frame.
  double coarse_period = lag;
  double best = -std::numeric_limits<double>::infinity();
  for (int c = 0; c <= 60; ++c) {
    // 61 periods, 0.04 % apart. At a lag of 20 one step is 0.008 frames, which adds up to 1.6
    // frames over 200 beats, hence the finer pass below.
    const double period = (0.988 + 0.024 * c / 60.0) * lag;
    for (int k = 0;; ++k) {
      const double phase = 0.5 * k;
      if (!(phase < period)) break;
      const double s = grid_sum(env, period, phase);
      if (s > best) {
        best = s;
        coarse_period = period;
      }
    }
  }
  // Fine: periods within ±0.06 % of that, phases every tenth of a frame.
  double period = coarse_period;
  double phase = 0;
  // Reset so the fine pass picks its own phase; against the coarse score a merely equal point
  // would lose and phase could stay 0.
  best = -std::numeric_limits<double>::infinity();
  for (int c = 0; c <= 24; ++c) {
    const double p = (0.9994 + 0.0012 * c / 24.0) * coarse_period;
    for (int k = 0;; ++k) {
      const double ph = 0.1 * k;
      if (!(ph < p)) break;
      const double s = grid_sum(env, p, ph);
      if (s > best) {
        best = s;
        period = p;
        phase = ph;
      }
    }
  }

  std::vector<double> deviations;
  deviations.reserve(tracked.size());
  for (std::size_t b : tracked) {
    // Distance to the nearest grid line on either side: with phase 2 and period 20, frame 41
    // leaves 19 and so deviates by 1. A frame before the phase gives a negative remainder, lifted
    // by one period.
    double r = std::fmod(static_cast<double>(b) - phase, period);
    if (r < 0) r += std::abs(period);
    deviations.push_back(std::min(r, period - r));
  }
  std::sort(deviations.begin(), deviations.end());
  // The median lets a minority of stray beats pass without rejecting the grid; for an even count
  // it is the upper middle value.
  if (deviations[deviations.size() / 2] < 1.5) {
    grid.positions.clear();
    const double limit = static_cast<double>(env.size()) - 1.0;
    // The grid runs over the whole envelope from its phase, so its beat count can differ from the
    // tracked one.
    for (std::size_t q = 0;; ++q) {
      const double x = phase + static_cast<double>(q) * period;
      if (!(x < limit)) break;
      grid.positions.push_back(x);
    }
    grid.on_grid = true;
    grid.period_frames = period;
  }
  return grid;
}

}  // namespace zv::audio
