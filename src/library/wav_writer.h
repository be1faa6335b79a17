#pragma once
// The library's WAV writer: a range of decoded frames, with linear fades and an optional crossfade
// into what follows the range, as 16- or 24-bit integer or 32-bit float PCM. The file is written
// beside its final name as a temporary "<name>.<pid>-<n>.wav.part" of this call's own and renamed
// over the final name when complete, so a reader never sees half a file and two writers of one
// name never share a temporary file: the last to finish leaves its whole file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "audio/decode.h"
#include "records/result.h"

namespace zv::library {

// Interleaved 32-bit float samples with their format, as decoding gives them.
struct SampleView {
  std::span<const float> samples;  // frame 0 channel 0, frame 0 channel 1, ...
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 44100;
  std::uint16_t bits_per_sample = 16;  // of the source: 16, 24 or 32
  bool is_float = false;

  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Writes frames [start, end) of audio to path. The first fade_in frames ramp up from silence
// (gain j / fade_in); the last fade_out frames ramp down to 1 / fade_out. With a crossfade, the
// first xf = min(crossfade, frames − end) output frames blend with constant power from the frames
// that follow the range into the range itself: sin θ·audio[start + j] + cos θ·audio[end + j],
// θ = (j / xf)·π/2, before the fade gains (a loop's head then continues its own tail). Requires
// start <= end <= audio.frames(). Missing parent folders are created. Errors are the file
// system's texts.
Status write_wav_part(const SampleView& audio, std::size_t start, std::size_t end, std::size_t fade_in,
                      std::size_t fade_out, const std::filesystem::path& path, std::size_t crossfade = 0);

// The frames of a decoded sound.
SampleView sample_view(const audio::DecodedAudio& audio);

inline Status write_wav_part(const audio::DecodedAudio& audio, std::size_t start, std::size_t end,
                             std::size_t fade_in, std::size_t fade_out, const std::filesystem::path& path,
                             std::size_t crossfade = 0) {
  return write_wav_part(sample_view(audio), start, end, fade_in, fade_out, path, crossfade);
}

// One integer sample: x scaled by full_scale (32,768 for 16 bits, 8,388,608 for 24), rounded
// half away from zero, clamped to -full_scale .. full_scale - 1. Shared by every integer writer
// of the library so they agree to the last bit.
std::int32_t write_integer_sample(float x, std::int64_t full_scale);

// "kick.wav" -> "kick.wav.part"; a name without extension gets ".wav.part".
std::filesystem::path wav_part_path(const std::filesystem::path& path);

// A temporary name no other call of this process uses: "kick.wav" -> "kick.<pid>-<n>.wav.part".
std::filesystem::path unique_wav_part_path(const std::filesystem::path& path);

}  // namespace zv::library
