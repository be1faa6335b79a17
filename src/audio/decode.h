#pragma once
// Audio probing and decoding on FFmpeg's libraries. Every call opens and reads the file itself;
// nothing is cached or shared between calls, so all of these may run on any thread at once.
//
// Errors are texts shown as they are: the system's text when the file cannot be opened, the
// demuxer's text for an unknown container, "нет звуковой дорожки", the decoder's text for a codec
// that cannot be decoded, "слишком длинный", "пустой файл", "пустой кусок", or the text of the
// read or decode error met before any sample was decoded.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "records/result.h"

namespace zv::audio {

// Sample caps of decode_audio's callers (samples of all channels together).
inline constexpr std::uint64_t kTrimMaxSamples = 20'000'000;
inline constexpr std::uint64_t kLoopMaxSamples = 60'000'000;

// A decoded sound: interleaved 32-bit floats (integer full scale is ±1.0), frame 0 channel 0,
// frame 0 channel 1, ... The sample count is a positive multiple of `channels`.
struct DecodedAudio {
  std::vector<float> samples;
  std::uint16_t channels = 0;        // at least 1
  std::uint32_t sample_rate = 0;     // Hz, at least 1
  std::uint16_t bits_per_sample = 0; // 16, 24 or 32
  bool is_float = false;

  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// The opened file: container reader at the start, the decoder of the chosen track (the first
// audio track whose codec is known) and the source format. Move-only; owns its FFmpeg state.
class AudioSource {
 public:
  struct State;  // FFmpeg contexts, defined in decode.cpp
  explicit AudioSource(std::unique_ptr<State> state);
  AudioSource(AudioSource&&) noexcept;
  AudioSource& operator=(AudioSource&&) noexcept;
  ~AudioSource();

  int track_id() const;                 // the chosen stream's index in the container
  std::uint16_t bits_per_sample() const;  // 16, 24, 32, or 0: decided after decoding
  bool is_float() const;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The duration in seconds: from the header when the track states its length, else the end of the
// track's last packet (every packet is read, none decoded). Never a bitrate estimate. None when
// the file cannot be read, has no audio track or the length comes out as 0.
std::optional<double> probe_audio(const std::filesystem::path& path);

// Opening common to the decoders: the container probed with gapless playback on.
Result<AudioSource> open_audio_decoder(const std::filesystem::path& path);

// The whole file; more than `max_samples` samples (all channels) is "слишком длинный".
Result<DecodedAudio> decode_audio(const std::filesystem::path& path, std::uint64_t max_samples);

// Frames round(max(start, 0)·rate) up to round((max(start, 0) + duration)·rate), excluding the
// latter, decoded from the start of the file (no seeking). Nothing in the range: "пустой кусок".
Result<DecodedAudio> decode_audio_range(const std::filesystem::path& path, double start_s,
                                        double duration_s);

// Bytes read from files by this thread's probes and decoders since the thread started; lets
// tests and benchmarks see that a header probe reads no sample data.
std::uint64_t thread_bytes_read();

}  // namespace zv::audio
