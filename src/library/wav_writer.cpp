/*
 * Writes a chosen range of float frames to disk as WAV. write_wav_part checks the range, creates
 * folders and picks the temporary name, then hands over to write_frames, which builds the header
 * from the already known frame count before touching the disk, so no size needs patching later.
 * Each frame is blended, scaled by its fades, converted and gathered in the buffer of FileOut. The
 * first I/O error stays in FileOut and turns later writes into no-ops, so it is checked once per
 * frame and again after closing. Only a cleanly closed file reaches the rename.
 */
#include "library/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/process_unique.h"
#include "records/files.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The tail of the KSDATAFORMAT_SUBTYPE GUIDs: {0000000X-0000-0010-8000-00aa00389b71}.
// The first four bytes are the format code; these are the other twelve.
constexpr std::uint8_t kSubtypeTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                          0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The usual speaker layouts for 1 to 8 channels; others carry no positions.
std::uint32_t channel_mask(std::uint16_t channels) {
  // The index is the channel count, so entry 0 is only a filler; nine or more channels fall
  // through to 0.
  static constexpr std::uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels < std::size(kMasks) ? kMasks[channels] : 0;
}

// Appends the low 16 bits, low byte first, and drops the rest: 0x1234 becomes 34 12. WAV fields
// are little-endian, and shifting keeps that independent of the machine's byte order.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Copies exactly four characters without the terminating zero, so shorter tags carry their own
// padding, as "fmt " does.
void put_tag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// A writer that keeps one buffer and reports the first failing write.
class FileOut {
 public:
  explicit FileOut(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    // errno is saved before the reserve below, since an allocation may change it.
    if (fd_ < 0) err_ = errno;
    buf_.reserve(kBufferBytes);
  }
  ~FileOut() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;

  bool ok() const { return err_ == 0; }
  int error() const { return err_; }
  std::vector<std::uint8_t>& buffer() { return buf_; }

  void flush_if_full() {
    // Called once per frame, not per sample. The margin lets a frame of up to 64 bytes, such as 16
    // channels of 32 bits, be added without passing kBufferBytes.
    if (buf_.size() >= kBufferBytes - 64) flush();
  }
  // A write may take only part of the buffer, so the loop goes on from `done`; an interrupted call
  // is repeated. The buffer is emptied even after an error, which keeps it from growing once
  // nothing can be written.
  void flush() {
    std::size_t done = 0;
    while (err_ == 0 && done < buf_.size()) {
      const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        err_ = errno;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    buf_.clear();
  }
  // Must run before the final ok() check, because the last bytes and an error reported by ::close
  // itself only show up here. Setting fd_ to -1 keeps the destructor from closing the descriptor
  // twice.
  void close() {
    flush();
    if (fd_ >= 0 && ::close(fd_) != 0 && err_ == 0) err_ = errno;
    fd_ = -1;
  }

 private:
  static constexpr std::size_t kBufferBytes = 1 << 16;
  int fd_;
  int err_ = 0;
  std::vector<std::uint8_t> buf_;
};

// The file system's text, in the form of the other file helpers.
Status fs_error(int err) { return error(files::os_error(err)); }

// The header of a file holding `frames` frames. Plain PCM or float for one or two channels of 16
// or 32 bits; the extensible form for more channels or 24 bits, where readers need it.
Result<std::vector<std::uint8_t>> wav_header(const SampleView& a, std::uint64_t frames, bool& odd_pad) {
  const std::uint32_t bytes_per_sample = a.bits_per_sample / 8u;
  const std::uint64_t data_bytes = frames * a.channels * bytes_per_sample;
  odd_pad = (data_bytes % 2) != 0;
  const bool extensible = a.channels > 2 || a.bits_per_sample == 24;
  const std::uint32_t fmt_bytes = extensible ? 40 : (a.is_float ? 18 : 16);
  const bool fact = a.is_float;  // non-PCM formats carry their frame count
  // Counts everything after the first 8 bytes of the file. For 100 frames of 16-bit stereo: 4 + 24
  // + 0 + 8 + 400 = 436, in a file of 444 bytes.
  const std::uint64_t riff_bytes =
      4 + (8 + fmt_bytes) + (fact ? 12 : 0) + 8 + data_bytes + (odd_pad ? 1 : 0);
  // The size fields have 32 bits. As data_bytes is smaller than riff_bytes, passing this check
  // also makes the narrowing of both below lossless.
  if (riff_bytes > std::numeric_limits<std::uint32_t>::max()) {
    return error("too much audio for a WAV file");
  }
  std::vector<std::uint8_t> h;
  h.reserve(80);
  put_tag(h, "RIFF");
  put32(h, static_cast<std::uint32_t>(riff_bytes));
  put_tag(h, "WAVE");
  put_tag(h, "fmt ");
  put32(h, fmt_bytes);
  const std::uint16_t code = a.is_float ? kFormatFloat : kFormatPcm;
  put16(h, extensible ? kFormatExtensible : code);
  put16(h, a.channels);
  put32(h, a.sample_rate);
  put32(h, a.sample_rate * a.channels * bytes_per_sample);
  put16(h, a.channels * bytes_per_sample);
  put16(h, a.bits_per_sample);
  if (extensible) {
    // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID. With its
    // own 2-byte field and the basic 16 bytes it gives the 40 of fmt_bytes.
    put16(h, 22);
    put16(h, a.bits_per_sample);  // valid bits
    put32(h, channel_mask(a.channels));
    put16(h, code);
    put16(h, 0);
    h.insert(h.end(), std::begin(kSubtypeTail), std::end(kSubtypeTail));
  } else if (a.is_float) {
    put16(h, 0);
  }
  if (fact) {
    put_tag(h, "fact");
    put32(h, 4);
    put32(h, static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFFu)));
  }
  put_tag(h, "data");
  put32(h, static_cast<std::uint32_t>(data_bytes));
  return h;
}

Status check_format(const SampleView& a) {
  if (a.channels == 0 || a.sample_rate == 0) return error("unsupported sample format: no channels or rate");
  if (a.is_float) {
    if (a.bits_per_sample != 32) return error("unsupported sample format: float of " +
                                              std::to_string(a.bits_per_sample) + " bits");
  } else if (a.bits_per_sample != 16 && a.bits_per_sample != 24 && a.bits_per_sample != 32) {
    return error("unsupported sample format: integer of " + std::to_string(a.bits_per_sample) + " bits");
  }
  return {};
}

Status write_frames(const SampleView& a, std::size_t start, std::size_t end, std::size_t fade_in,
                    std::size_t fade_out, std::size_t crossfade, const fs::path& temp) {
  if (auto st = check_format(a); !st) return st;
  const std::size_t n = end - start;
  bool odd_pad = false;
  // Built before the file is opened, so a range that is too long fails without creating anything.
  auto header = wav_header(a, n, odd_pad);
  if (!header) return error(header.error());
  FileOut out(temp);
  if (!out.ok()) return fs_error(out.error());
  auto& buf = out.buffer();
  buf = std::move(*header);
  const std::int64_t full_scale = a.bits_per_sample == 24 ? 8'388'608 : 32'768;
  const std::size_t channels = a.channels;
  const float* samples = a.samples.data();
  // Limits the blend to frames that exist after the range, which keeps end + j inside the samples.
  const std::size_t xf = std::min(crossfade, a.frames() - end);
  for (std::size_t j = 0; j < n; ++j) {
    float gain = 1.0f;
    if (j < fade_in) gain = static_cast<float>(j) / static_cast<float>(fade_in);
    // With fade_out 4 and 10 frames, the gains from frame 6 on are 1, 3/4, 2/4 and 1/4. Where both
    // fades overlap the lower gain wins. A fade of 0 never meets its condition, so there is no
    // division by zero.
    if (j + fade_out >= n) gain = std::min(gain, static_cast<float>(n - j) / static_cast<float>(fade_out));
    const float* frame = samples + (start + j) * channels;
    float head = 1.0f, tail = 0.0f;  // constant-power weights of the range and of its continuation
    const float* continuation = nullptr;
    // At j = 0 the weights are 0 and 1, so the output starts with the frame at `end`, the natural
    // successor of the last frame written; halfway both are about 0.707.
    if (j < xf) {
      const float theta = static_cast<float>(j) / static_cast<float>(xf) * std::numbers::pi_v<float> / 2.0f;
      head = std::sin(theta);
      tail = std::cos(theta);
      continuation = samples + (end + j) * channels;
    }
    for (std::size_t c = 0; c < channels; ++c) {
      const float mixed = continuation ? head * frame[c] + tail * continuation[c] : frame[c];
      const float x = mixed * gain;
      std::uint32_t bits;
      if (a.is_float) {
        static_assert(sizeof(float) == 4);
        std::memcpy(&bits, &x, 4);
        put32(buf, bits);
      } else {
        // The unsigned cast keeps the two's complement bits for the shifts: -0.5 at 16 bits is
        // -16384, or 0xFFFFC000, written as 00 C0.
        bits = static_cast<std::uint32_t>(write_integer_sample(x, full_scale));
        buf.push_back(static_cast<std::uint8_t>(bits));
        buf.push_back(static_cast<std::uint8_t>(bits >> 8));
        if (a.bits_per_sample >= 24) buf.push_back(static_cast<std::uint8_t>(bits >> 16));
        if (a.bits_per_sample == 32) buf.push_back(static_cast<std::uint8_t>(bits >> 24));
      }
    }
    out.flush_if_full();
    if (!out.ok()) break;
  }
  // Chunks are padded to an even length. Three frames of 24-bit mono make 9 data bytes plus this
  // one, which the RIFF size counts and the data size does not.
  if (odd_pad) buf.push_back(0);
  out.close();
  if (!out.ok()) return fs_error(out.error());
  return {};
}

}  // namespace

std::int32_t write_integer_sample(float x, std::int64_t full_scale) {
  const double v = std::round(static_cast<double>(x) * static_cast<double>(full_scale));
  // NaN compares false both ways; it is written as silence rather than as an arbitrary value.
  if (std::isnan(v)) return 0;
  // Clamping comes before the cast because converting an out-of-range double to an integer is
  // undefined. At 16 bits 1.0 scales to 32768 and becomes 32767, while -1.0 stays -32768.
  if (v <= static_cast<double>(-full_scale)) return static_cast<std::int32_t>(-full_scale);
  if (v >= static_cast<double>(full_scale - 1)) return static_cast<std::int32_t>(full_scale - 1);
  return static_cast<std::int32_t>(v);
}

// The view holds a span and no copy, so `audio` must outlive it.
SampleView sample_view(const audio::DecodedAudio& audio) {
  return SampleView{audio.samples, audio.channels, audio.sample_rate, audio.bits_per_sample, audio.is_float};
}

// Names differing only in their extension map to the same result.
fs::path wav_part_path(const fs::path& path) {
  fs::path temp = path;
  temp.replace_extension(".wav.part");
  return temp;
}

fs::path unique_wav_part_path(const fs::path& path) {
  fs::path temp = path;
  temp.replace_extension(fmt::format(".{}-{}.wav.part", ::getpid(), next_unique_number()));
  return temp;
}

Status write_wav_part(const SampleView& audio, std::size_t start, std::size_t end, std::size_t fade_in,
                      std::size_t fade_out, const fs::path& path, std::size_t crossfade) {
  // start == end is allowed and gives a valid header with no frames.
  if (start > end || end > audio.frames()) return error("frame range outside the sound");
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fs_error(ec.value());
  }
  // The temporary file shares the final folder, so the rename stays within one directory.
  const fs::path temp = unique_wav_part_path(path);
  if (auto st = write_frames(audio, start, end, fade_in, fade_out, crossfade, temp); !st) {
    ::unlink(temp.c_str());
    return st;
  }
  if (auto st = files::rename_file(temp, path); !st) {
    ::unlink(temp.c_str());
    return st;
  }
  return {};
}

}  // namespace zv::library
