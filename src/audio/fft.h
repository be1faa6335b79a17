#pragma once
// The forward DFT of real samples on KissFFT, for one fixed even size. The plan is made once by
// the constructor and reused for every transform; one object belongs to one thread at a time.

#include <complex>
#include <cstddef>
#include <span>

namespace zv::audio {

class RealFft {
 public:
  explicit RealFft(std::size_t size);  // even
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::size_t size() const { return size_; }
  // out[k] = Σ in[n]·e^(−2πi·k·n/size) for k = 0 .. size/2, unscaled: the complex transform of the
  // samples with imaginary parts 0, whose other half mirrors this one. `in` holds size() values,
  // `out` size()/2 + 1.
  void forward(std::span<const float> in, std::span<std::complex<float>> out) const;

 private:
  std::size_t size_;
  void* plan_;  // kiss_fftr_cfg
};

}  // namespace zv::audio
