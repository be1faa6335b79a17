#pragma once
// A forward complex FFT of one fixed size on KissFFT. The plan is made once by the constructor
// and reused for every transform; one object belongs to one thread at a time.

#include <complex>
#include <cstddef>
#include <span>

namespace zv::audio {

class ComplexFft {
 public:
  explicit ComplexFft(std::size_t size);
  ~ComplexFft();
  ComplexFft(const ComplexFft&) = delete;
  ComplexFft& operator=(const ComplexFft&) = delete;

  std::size_t size() const { return size_; }
  // out[k] = Σ in[n]·e^(−2πi·k·n/size), unscaled. Both spans hold size() values.
  void forward(std::span<const std::complex<float>> in, std::span<std::complex<float>> out) const;

 private:
  std::size_t size_;
  void* plan_;  // kiss_fft_cfg
};

}  // namespace zv::audio
