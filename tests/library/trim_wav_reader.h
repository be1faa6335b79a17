/*
 * Walks the chunks of a RIFF file, taking the sample layout from "fmt " and then decoding "data"
 * into doubles, so that one comparison serves integer and float files.
 */
#pragma once
// Reads back the WAV files the library writes, byte by byte, so tests see exactly what is stored.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zv::testing {

struct WavFile {
  std::uint16_t format = 0;       // 1 PCM, 3 float, 0xFFFE extensible
  std::uint16_t sub_format = 0;   // of the extensible form
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  std::uint32_t riff_size = 0;
  std::size_t file_size = 0;
  std::vector<double> values;     // integer samples as integers, floats as floats
  // Zero channels, as after a refused header, gives 0 instead of dividing by zero.
  std::size_t frames() const { return channels ? values.size() / channels : 0; }
};

// Little-endian, built from the last byte down: 40 1F 00 00 gives 0x1F40, or 8000. Takes at most 4
// bytes, and the caller must keep them within b.
inline std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

inline WavFile read_wav(const std::filesystem::path& path) {
  const std::string b = read_text(path);
  WavFile w;
  w.file_size = b.size();
  // Not a WAVE file: only file_size is filled in, so the format stays 0.
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
  w.riff_size = le(b, 4, 4);
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string tag = b.substr(at, 4);
    const std::uint32_t size = le(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (tag == "fmt ") {
      w.format = static_cast<std::uint16_t>(le(b, body, 2));
      w.channels = static_cast<std::uint16_t>(le(b, body + 2, 2));
      w.sample_rate = le(b, body + 4, 4);
      w.bits = static_cast<std::uint16_t>(le(b, body + 14, 2));
      if (w.format == 0xFFFE) w.sub_format = static_cast<std::uint16_t>(le(b, body + 24, 2));
    } else if (tag == "data") {
      // Relies on "fmt " having come before "data".
      const bool is_float = w.format == 3 || (w.format == 0xFFFE && w.sub_format == 3);
      const std::size_t width = w.bits / 8u;
      for (std::size_t i = body; i + width <= body + size && i + width <= b.size(); i += width) {
        if (is_float) {
          const std::uint32_t bits = le(b, i, 4);
          float f;
          std::memcpy(&f, &bits, 4);
          w.values.push_back(f);
        } else {
          std::uint32_t raw = le(b, i, static_cast<int>(width));
          const std::uint32_t sign = 1u << (w.bits - 1);
          std::int64_t v = raw;
          // Restores the sign: 16-bit 0xFFFE is 65534, less 65536 gives -2.
          if (raw & sign) v -= static_cast<std::int64_t>(sign) * 2;
          w.values.push_back(static_cast<double>(v));
        }
      }
    }
    // Chunks start at even offsets, so an odd size is followed by one padding byte that the size
    // leaves out.
    at = body + size + (size % 2);
  }
  return w;
}

}  // namespace zv::testing
