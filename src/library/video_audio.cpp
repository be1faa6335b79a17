/*
 * Extracts the first decodable sound track of a media file into a 16-bit PCM WAV. The work goes
 * into a part file: the converter demuxes and decodes packet by packet, turns usable frames into
 * interleaved 16-bit samples and appends them through the writer, which opens the file when the
 * first such frame arrives. Once the track has ended, the header is written again with the real
 * sizes and the file is synced, and only then is it renamed to its target. A failure on the way
 * removes the part file and returns its error text.
 */
#include "library/video_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "library/wav_writer.h"  // wav_part_path
#include "records/file_moves.h"
#include "records/files.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

constexpr char kNoSound[] = "в видео нет звука";
// 12 bytes of RIFF and WAVE, 24 of the fmt chunk, 8 of the data chunk's head.
constexpr std::size_t kHeaderBytes = 44;

std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// FFmpeg's free functions take the address of the pointer and null it; here that is the deleter's
// own copy.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

void put(std::uint8_t* at, std::uint32_t v, int bytes) {
  // Little-endian, low byte first: 44100 (0xAC44) in four bytes is 44 AC 00 00.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 16-bit PCM WAV written as it goes; the sizes in the header are filled in by finish().
class Wav16Writer {
 public:
  ~Wav16Writer() {
    // Applies when finish() was not reached or failed early; after a full finish() fd_ is -1.
    if (fd_ >= 0) ::close(fd_);
  }

  Status open(const fs::path& path, std::uint16_t channels, std::uint32_t rate) {
    // Never through a link someone left under the working name: it could lead out of the folder.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) return error(files::os_error(errno));
    channels_ = channels;
    rate_ = rate;
    std::uint8_t header[kHeaderBytes] = {};
    // A placeholder with a zero data size, so that the samples start at byte 44.
    fill_header(header, 0);
    return write_all(header, sizeof header);
  }

  Status append(const std::int16_t* interleaved, std::size_t samples) {
    buffer_.resize(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<std::uint16_t>(interleaved[i]);
      buffer_[2 * i] = static_cast<std::uint8_t>(v);
      buffer_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // The sizes in the header are 32-bit. Data may reach 4294967295 - 44 = 4294967251 bytes, which
    // leaves room for the 36 that fill_header() adds.
    if (data_bytes_ + buffer_.size() > std::numeric_limits<std::uint32_t>::max() - kHeaderBytes)
      return error("слишком длинный");
    data_bytes_ += buffer_.size();
    return write_all(buffer_.data(), buffer_.size());
  }

  Status finish() {
    std::uint8_t header[kHeaderBytes] = {};
    fill_header(header, static_cast<std::uint32_t>(data_bytes_));
    if (::pwrite(fd_, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
      return error(files::os_error(errno));
    if (::fsync(fd_) != 0) return error(files::os_error(errno));
    const int fd = fd_;
    // Cleared before the close, so the destructor can't close the same number again, even when
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) return error(files::os_error(errno));
    return {};
  }

 private:
  void fill_header(std::uint8_t* h, std::uint32_t data) const {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put(h + 16, 16, 4);
    put(h + 20, 1, 2);  // integer PCM
    put(h + 22, channels_, 2);
    put(h + 24, rate_, 4);
    // Bytes per second, then bytes per sample frame: 48000 Hz stereo gives 192000 and 4.
    put(h + 28, rate_ * channels_ * 2u, 4);
    put(h + 32, channels_ * 2u, 2);
    put(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put(h + 40, data, 4);
  }

  Status write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      // write may take less than asked; the loop goes on from where it stopped.
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return error(files::os_error(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  int fd_ = -1;
  std::uint16_t channels_ = 0;
  std::uint32_t rate_ = 0;
  std::uint64_t data_bytes_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// Decodes the sound track into the writer; the part file is left for the caller to finish or
// remove.
class Converter {
 public:
  explicit Converter(fs::path part) : part_(std::move(part)) {}

  Status run(const fs::path& video) {
    AVFormatContext* raw = nullptr;
    int r = avformat_open_input(&raw, video.c_str(), nullptr, nullptr);
    if (r < 0) return error(av_text(r));
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    // The first track, in container order, that a decoder of this build can read.
    int stream = -1;
    const AVCodec* decoder = nullptr;
    auto choose = [&] {
      for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO || par->codec_id == AV_CODEC_ID_NONE) continue;
        decoder = avcodec_find_decoder(par->codec_id);
        if (decoder) stream = static_cast<int>(i);
      }
    };
    // The container header often names the codec already; the slower probing, which reads into the
    // file, runs only when that found nothing.
    choose();
    if (stream < 0 && avformat_find_stream_info(format.get(), nullptr) >= 0) choose();
    if (stream < 0) return error(kNoSound);
    // Lets the demuxer skip the other tracks; the index check in the loop still drops whatever it
    // delivers of them.
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;

    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    if (!codec) return error(av_text(AVERROR(ENOMEM)));
    r = avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar);
    if (r < 0) return error(av_text(r));
    codec->pkt_timebase = format->streams[stream]->time_base;
    r = avcodec_open2(codec.get(), decoder, nullptr);
    if (r < 0) return error(av_text(r));

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet || !frame_) return error(av_text(AVERROR(ENOMEM)));

    for (;;) {
      r = av_read_frame(format.get(), packet.get());
      if (r < 0) {
        // A read error after some sound ends the track like its end; before, it is the answer.
        if (r != AVERROR_EOF && !writing_) return error(av_text(r));
        break;
      }
      if (packet->stream_index != stream) {
        av_packet_unref(packet.get());
        continue;
      }
      // receive() drains the decoder after each accepted packet, so the next one normally finds
      // room.
      const int sent = avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent == AVERROR_INVALIDDATA) continue;  // a damaged packet is skipped
      if (sent < 0 && sent != AVERROR(EAGAIN)) return error(av_text(sent));
      if (Status got = receive(codec.get()); !got) return got;
    }
    // A null packet starts draining: decoders may hold back frames until they know that the input
    // has ended.
    if (avcodec_send_packet(codec.get(), nullptr) >= 0) {
      if (Status got = receive(codec.get()); !got) return got;
    }
    // No usable frame came out, so the part file was never opened.
    if (!writing_) return error(kNoSound);
    return writer_.finish();
  }

 private:
  Status receive(AVCodecContext* codec) {
    for (;;) {
      const int r = avcodec_receive_frame(codec, frame_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r == AVERROR_INVALIDDATA) continue;
      if (r < 0) return error(av_text(r));
      Status written = write_frame(frame_.get());
      // Released before the result is looked at, so both ways out leave frame_ empty.
      av_frame_unref(frame_.get());
      if (!written) return written;
    }
  }

  Status write_frame(const AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0 || frame->sample_rate <= 0 || frame->nb_samples <= 0) return {};
    // The first usable frame fixes the channel count and rate in the header, hence the late
    // opening.
    if (!writing_) {
      channels_ = channels;
      if (Status opened = writer_.open(part_, static_cast<std::uint16_t>(channels),
                                       static_cast<std::uint32_t>(frame->sample_rate));
          !opened)
        return opened;
      writing_ = true;
    } else if (channels != channels_) {
      return {};  // a buffer of another channel count is skipped
    }
    if (Status ready = converter_for(frame); !ready) return ready;
    // 1024 samples per channel in stereo need 2048 slots. Input and output rates are equal, so
    // nb_samples per channel is room enough.
    samples_.resize(static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels));
    auto* dst = reinterpret_cast<std::uint8_t*>(samples_.data());
    const int got = swr_convert(swr_.get(), &dst, frame->nb_samples,
                                const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) return error(av_text(got));
    return writer_.append(samples_.data(), static_cast<std::size_t>(got) * static_cast<std::size_t>(channels));
  }

  // Interleaved 16-bit samples at the buffer's own layout and rate, converted as ffmpeg converts
  // (scaled by 32,768, nearest with halves to even, clipped), so a clip's sound track comes out
  // exactly as ffmpeg would write it. Remade when the source form changes.
  Status converter_for(const AVFrame* frame) {
    if (swr_ && format_ == frame->format && rate_ == frame->sample_rate &&
        av_channel_layout_compare(&layout_, &frame->ch_layout) == 0)
      return {};
    swr_.reset();
    av_channel_layout_uninit(&layout_);
    if (av_channel_layout_copy(&layout_, &frame->ch_layout) < 0) return error(av_text(AVERROR(ENOMEM)));
    format_ = frame->format;
    rate_ = frame->sample_rate;
    SwrContext* s = nullptr;
    // Layout and rate are the same on both sides, so just the sample format changes.
    int r = swr_alloc_set_opts2(&s, &layout_, AV_SAMPLE_FMT_S16, rate_, &layout_, static_cast<AVSampleFormat>(format_),
                                rate_, 0, nullptr);
    swr_.reset(s);
    if (r >= 0) r = swr_init(swr_.get());
    if (r < 0) {
      // Drops a converter that failed to start; format_ and rate_ are already set, so the check at
      // the top would otherwise take it for ready.
      swr_.reset();
      return error(av_text(r));
    }
    return {};
  }

 public:
  // layout_ is a plain C struct without a destructor, and a custom layout can own heap memory.
  ~Converter() { av_channel_layout_uninit(&layout_); }

 private:
  fs::path part_;
  Wav16Writer writer_;
  bool writing_ = false;
  int channels_ = 0;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<SwrContext, SwrFree> swr_;
  AVChannelLayout layout_{};
  int format_ = -1;
  int rate_ = 0;
  std::vector<std::int16_t> samples_;
};

}  // namespace

Status convert_video_audio(const fs::path& video, const fs::path& out) {
  const fs::path part = wav_part_path(out);
  // The Converter is a temporary, so its file is closed at the end of this statement, before the
  // part file is removed or renamed.
  Status converted = Converter(part).run(video);
  std::error_code ec;
  if (!converted) {
    // The error code is ignored: there may be no part file yet, and the conversion's error is the
    // answer to give.
    fs::remove(part, ec);
    return converted;
  }
  Status placed = files::rename_no_replace(part, out);
  if (!placed) fs::remove(part, ec);
  return placed;
}

}  // namespace zv::library
