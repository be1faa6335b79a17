#include "audio/fft.h"

#include <kiss_fft.h>

#include <new>
#include <stdexcept>

namespace zv::audio {

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>), "KissFFT built for float samples");

ComplexFft::ComplexFft(std::size_t size)
    : size_(size), plan_(kiss_fft_alloc(static_cast<int>(size), 0, nullptr, nullptr)) {
  if (!plan_) throw std::bad_alloc();
}

ComplexFft::~ComplexFft() { kiss_fft_free(plan_); }

void ComplexFft::forward(std::span<const std::complex<float>> in, std::span<std::complex<float>> out) const {
  if (in.size() != size_ || out.size() != size_) throw std::invalid_argument("FFT buffers of the wrong size");
  // std::complex<float> is laid out as {re, im}, exactly like kiss_fft_cpx.
  kiss_fft(static_cast<kiss_fft_cfg>(plan_), reinterpret_cast<const kiss_fft_cpx*>(in.data()),
           reinterpret_cast<kiss_fft_cpx*>(out.data()));
}

}  // namespace zv::audio
