/*
 * Checks a real-input FFT of 2048 samples against a directly summed DFT in double precision, then
 * reuses the plan on an impulse whose spectrum is known in closed form.
 */
#include "audio/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace zv::audio {
namespace {

TEST(RealFft, AgreesWithANaiveDft) {
  constexpr std::size_t n = 2048;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> in(n);
  std::vector<std::complex<float>> out(n / 2 + 1);
  for (auto& x : in) x = u(rng);
  const RealFft fft(n);
  fft.forward(in, out);
  double worst = 0, peak = 0;
  for (std::size_t k = 0; k <= n / 2; ++k) {
    std::complex<double> sum = 0;
    for (std::size_t t = 0; t < n; ++t) {
      // Reducing k·t modulo n keeps the angle within one turn, so large products cost the
      // reference no precision: k = 1024, t = 3 gives 3072 % 2048 = 1024, hence −π.
      const double angle = -2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / n;
      sum += static_cast<double>(in[t]) * std::polar(1.0, angle);
    }
    worst = std::max(worst, std::abs(sum - std::complex<double>(out[k])));
    peak = std::max(peak, std::abs(sum));
  }
  // log2(2048) is 11, so the error may reach 1.1e-4 of the largest bin.
  EXPECT_LT(worst, 1e-5 * peak * std::log2(n)) << "largest error " << worst << " of " << peak;

  // The same plan serves again: a unit impulse at 1 gives e^(−2πik/n).
  std::fill(in.begin(), in.end(), 0.0f);
  in[1] = 1.0f;
  fft.forward(in, out);
  for (std::size_t k : {0u, 1u, 512u, 1023u, 1024u}) {
    const auto want = std::polar(1.0, -2.0 * std::numbers::pi * k / n);
    EXPECT_NEAR(out[k].real(), want.real(), 1e-5) << k;
    EXPECT_NEAR(out[k].imag(), want.imag(), 1e-5) << k;
  }
}

}  // namespace
}  // namespace zv::audio
