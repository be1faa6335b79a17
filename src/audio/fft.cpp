/*
 * Wraps one KissFFT real transform: the constructor makes the plan, forward runs it straight on
 * the caller's buffers, and the destructor frees it.
 */
#include "audio/fft.h"

#include <kiss_fftr.h>

#include <new>
#include <stdexcept>

namespace zv::audio {

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>), "KissFFT built for float samples");

RealFft::RealFft(std::size_t size) : size_(size), plan_(nullptr) {
  // The check runs before the plan exists, so a rejected size leaves nothing to free. With size 8,
  // forward takes 8 samples and fills 5 bins.
  if (size < 2 || size % 2 != 0) throw std::invalid_argument("a real FFT needs an even size");
  plan_ = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
  if (!plan_) throw std::bad_alloc();
}

RealFft::~RealFft() { kiss_fftr_free(plan_); }

void RealFft::forward(std::span<const float> in, std::span<std::complex<float>> out) const {
  if (in.size() != size_ || out.size() != size_ / 2 + 1) throw std::invalid_argument("FFT buffers of the wrong size");
  // std::complex<float> is laid out as {re, im}, exactly like kiss_fft_cpx.
  kiss_fftr(static_cast<kiss_fftr_cfg>(plan_), in.data(), reinterpret_cast<kiss_fft_cpx*>(out.data()));
}

}  // namespace zv::audio
