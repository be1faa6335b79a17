// Hostile sound files: the input is written to a file and probed, decoded whole (with a small
// sample cap) and decoded in a range. Nothing may crash, leak or hang; errors are fine.
//
//   cmake --build build-fuzz --target audio_fuzz && build-fuzz/audio_fuzz -max_total_time=60 CORPUS

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/decode.h"
#include "records/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::filesystem::path(dir ? dir : "/tmp") / ("zv-audio-fuzz-" + std::to_string(::getpid()) + ".bin");
  }();
  if (!zv::files::write_file(file, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  (void)zv::audio::probe_audio(file);
  (void)zv::audio::decode_audio(file, 2'000'000);
  (void)zv::audio::decode_audio_range(file, 0.01, 0.5);
  return 0;
}
