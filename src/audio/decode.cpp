#include "audio/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "records/files.h"
#include "records/json.h"

namespace zv::audio {

namespace {

constexpr int kReadAheadBytes = 65536;
constexpr const char* kNoTrack = "нет звуковой дорожки";

thread_local std::uint64_t t_bytes_read = 0;

// FFmpeg keeps its demuxers and decoders in static tables; the one process-wide setting we
// change is its log, which would otherwise print every damaged packet to stderr.
void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buf, sizeof buf) < 0) return "Error number " + std::to_string(code);
  return buf;
}

// The hint for the prober: the text after the last "." of the name, unless that dot starts the
// name, the name is "..", or the text is not UTF-8.
std::string extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  if (!json::is_utf8(ext)) return {};
  return ext;
}

__extension__ typedef __int128 Wide;

// ticks · num / den seconds, exact in the whole part for any 64-bit tick count.
double ticks_to_seconds(std::int64_t ticks, AVRational tb) {
  const Wide scaled = static_cast<Wide>(ticks) * tb.num;
  const Wide whole = scaled / tb.den;
  const Wide rest = scaled % tb.den;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(tb.den);
}

}  // namespace

struct AudioSource::State {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  bool stream_info_read = false;  // avformat_find_stream_info ran (its durations are guesses)
  std::uint16_t bits_per_sample = 0;
  bool is_float = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (codec) avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }

  static int read(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<State*>(opaque);
    for (;;) {
      const ssize_t n = ::read(self->fd, buf, static_cast<std::size_t>(size));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      if (n == 0) return AVERROR_EOF;
      t_bytes_read += static_cast<std::uint64_t>(n);
      return static_cast<int>(n);
    }
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<State*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat info {};
      if (::fstat(self->fd, &info) != 0) return AVERROR(errno);
      return info.st_size;
    }
    whence &= ~AVSEEK_FORCE;
    const off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
  }
};

AudioSource::AudioSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioSource::AudioSource(AudioSource&&) noexcept = default;
AudioSource& AudioSource::operator=(AudioSource&&) noexcept = default;
AudioSource::~AudioSource() = default;
int AudioSource::track_id() const { return state_->stream; }
std::uint16_t AudioSource::bits_per_sample() const { return state_->bits_per_sample; }
bool AudioSource::is_float() const { return state_->is_float; }

std::uint64_t thread_bytes_read() { return t_bytes_read; }

namespace {

using State = AudioSource::State;

int first_audio_stream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) return static_cast<int>(i);
  }
  return -1;
}

// Opens, probes the container and chooses the track. An unrecognised file is the demuxer's
// error; a file without a usable audio track leaves `stream` at -1.
Result<std::unique_ptr<State>> open_container(const std::filesystem::path& path) {
  init_once();
  auto state = std::make_unique<State>();
  // Non-blocking, and only a regular file is read on: a FIFO under a sound's name must not hold
  // a worker until some writer comes.
  state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (state->fd < 0) return error(files::os_error(errno));
  struct stat st {};
  if (::fstat(state->fd, &st) != 0) return error(files::os_error(errno));
  if (!S_ISREG(st.st_mode)) return error("not a regular file");

  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadAheadBytes));
  if (!buffer) return error(av_error_text(AVERROR(ENOMEM)));
  state->io = avio_alloc_context(buffer, kReadAheadBytes, 0, state.get(), &State::read, nullptr, &State::seek);
  if (!state->io) {
    av_free(buffer);
    return error(av_error_text(AVERROR(ENOMEM)));
  }
  state->format = avformat_alloc_context();
  if (!state->format) return error(av_error_text(AVERROR(ENOMEM)));
  state->format->pb = state->io;
  state->format->flags |= AVFMT_FLAG_CUSTOM_IO;

  // The prober matches the name's extension against its formats' extensions.
  const std::string hint = extension_hint(path);
  const std::string url = hint.empty() ? std::string() : "input." + hint;
  const int opened = avformat_open_input(&state->format, url.c_str(), nullptr, nullptr);
  if (opened < 0) return error(av_error_text(opened));  // the context is freed by FFmpeg

  state->stream = first_audio_stream(state->format);
  if (state->stream < 0) {
    // Some containers name their codecs only once packets were looked at.
    state->stream_info_read = true;
    if (avformat_find_stream_info(state->format, nullptr) >= 0) state->stream = first_audio_stream(state->format);
  }
  if (state->stream >= 0) {
    // Other tracks are never needed: the demuxer may skip them.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
      if (static_cast<int>(i) != state->stream) state->format->streams[i]->discard = AVDISCARD_ALL;
  }
  return state;
}

// The width a FLAC stream declares in its STREAMINFO block, or 0.
int flac_declared_bits(const AVCodecParameters* par) {
  const std::uint8_t* info = par->extradata;
  int size = par->extradata_size;
  if (info && size >= 8 && std::equal(info, info + 4, "fLaC")) {
    info += 8;  // the marker and the metadata block header
    size -= 8;
  }
  if (info && size >= 34) return (((info[12] & 0x01) << 4) | (info[13] >> 4)) + 1;
  return par->bits_per_raw_sample;
}

void source_format(const AVCodecParameters* par, std::uint16_t& bits, bool& is_float) {
  is_float = false;
  switch (par->codec_id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S16LE_PLANAR:
    case AV_CODEC_ID_PCM_S16BE_PLANAR:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S8_PLANAR:
    case AV_CODEC_ID_PCM_U8:
      bits = 16;
      return;
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S24LE_PLANAR:
      bits = 24;
      return;
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_OPUS:
      bits = 0;  // decided from the decoded samples
      return;
    case AV_CODEC_ID_FLAC: {
      const int declared = flac_declared_bits(par);
      if (declared == 16 || declared == 24) {
        bits = static_cast<std::uint16_t>(declared);
        return;
      }
      break;
    }
    default:
      break;
  }
  bits = 32;
  is_float = true;
}

}  // namespace

std::optional<double> probe_audio(const std::filesystem::path& path) {
  auto opened = open_container(path);
  if (!opened) return std::nullopt;
  State& s = **opened;
  if (s.stream < 0) return std::nullopt;
  const AVStream* st = s.format->streams[s.stream];
  const AVRational own = st->time_base;

  // The length the header states, in the track's 1/rate (or finer) time base. Durations that
  // avformat_find_stream_info filled in may be bitrate guesses and are not taken.
  if (!s.stream_info_read && st->duration != AV_NOPTS_VALUE && st->duration > 0 && own.num > 0 && own.den > 0) {
    const double seconds = ticks_to_seconds(st->duration, own);
    if (seconds > 0 && std::isfinite(seconds)) return seconds;
  }

  // Raw streams (ADTS, MPEG audio without a length header) time their packets only once the
  // stream's rate is known, which takes a look at the first packets.
  if (!s.stream_info_read) {
    s.stream_info_read = true;
    (void)avformat_find_stream_info(s.format, nullptr);  // a failed look leaves the rate unknown, handled below
  }
  AVRational tb = st->time_base;
  if (tb.num == 0 && tb.den == 0) {
    if (st->codecpar->sample_rate <= 0) return std::nullopt;
    tb = AVRational{1, st->codecpar->sample_rate};
  }
  if (tb.num <= 0 || tb.den <= 0) return std::nullopt;

  AVPacket* packet = av_packet_alloc();
  if (!packet) return std::nullopt;
  std::int64_t end = 0;
  while (av_read_frame(s.format, packet) >= 0) {
    if (packet->stream_index == s.stream) {
      const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (ts != AV_NOPTS_VALUE) {
        const std::int64_t duration = std::max<std::int64_t>(packet->duration, 0);
        if (ts <= std::numeric_limits<std::int64_t>::max() - duration) end = std::max(end, ts + duration);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  const double seconds = ticks_to_seconds(end, tb);
  if (seconds > 0 && std::isfinite(seconds)) return seconds;
  return std::nullopt;
}

Result<AudioSource> open_audio_decoder(const std::filesystem::path& path) {
  auto opened = open_container(path);
  if (!opened) return std::move(opened).take_error();
  std::unique_ptr<State> s = std::move(*opened);
  if (s->stream < 0) return error(kNoTrack);
  const AVStream* st = s->format->streams[s->stream];
  source_format(st->codecpar, s->bits_per_sample, s->is_float);

  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (!decoder) return error(av_error_text(AVERROR_DECODER_NOT_FOUND));
  s->codec = avcodec_alloc_context3(decoder);
  if (!s->codec) return error(av_error_text(AVERROR(ENOMEM)));
  int r = avcodec_parameters_to_context(s->codec, st->codecpar);
  if (r < 0) return error(av_error_text(r));
  s->codec->pkt_timebase = st->time_base;
  r = avcodec_open2(s->codec, decoder, nullptr);
  if (r < 0) return error(av_error_text(r));
  return AudioSource(std::move(s));
}

namespace {

// Converts decoded buffers to interleaved floats with libswresample, keeping the buffer's own
// layout and rate; a new converter is made whenever the source form changes.
class FloatConverter {
 public:
  FloatConverter() = default;
  FloatConverter(const FloatConverter&) = delete;
  FloatConverter& operator=(const FloatConverter&) = delete;
  ~FloatConverter() {
    swr_free(&swr_);
    av_channel_layout_uninit(&layout_);
  }

  // Appends frames [from, to) of the buffer to `out`, converting straight into its end (no copy
  // through a scratch buffer); only a buffer cut at the front moves what it converted.
  Status append(const AVFrame* frame, int from, int to, std::vector<float>& out) {
    if (!ready_for(frame)) {
      swr_free(&swr_);
      av_channel_layout_uninit(&layout_);
      if (av_channel_layout_copy(&layout_, &frame->ch_layout) < 0) return error(av_error_text(AVERROR(ENOMEM)));
      format_ = frame->format;
      rate_ = frame->sample_rate;
      int r = swr_alloc_set_opts2(&swr_, &layout_, AV_SAMPLE_FMT_FLT, rate_, &layout_,
                                  static_cast<AVSampleFormat>(format_), rate_, 0, nullptr);
      if (r >= 0) r = swr_init(swr_);
      if (r < 0) {
        swr_free(&swr_);
        return error(av_error_text(r));
      }
    }
    const auto channels = static_cast<std::size_t>(frame->ch_layout.nb_channels);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(frame->nb_samples) * channels);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const int got = swr_convert(swr_, &dst, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) {
      out.resize(start);
      return error(av_error_text(got));
    }
    to = std::min(to, got);
    if (from >= to) {
      out.resize(start);
      return {};
    }
    if (from > 0) {
      const auto first = out.begin() + static_cast<std::ptrdiff_t>(start);
      std::copy(first + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(from) * channels),
                first + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(to) * channels), first);
    }
    out.resize(start + static_cast<std::size_t>(to - from) * channels);
    return {};
  }

 private:
  bool ready_for(const AVFrame* frame) const {
    return swr_ && format_ == frame->format && rate_ == frame->sample_rate &&
           av_channel_layout_compare(&layout_, &frame->ch_layout) == 0;
  }

  SwrContext* swr_ = nullptr;
  AVChannelLayout layout_{};
  int format_ = -1;
  int rate_ = 0;
};

// Room for the samples a track states it has (its header length, a little over), so decoding
// never grows the buffer by copying it; nothing when the length is not stated. At most `cap`.
void reserve_stated_length(const State& s, double from_s, double length_s, std::uint64_t cap,
                           std::vector<float>& samples) {
  const AVStream* st = s.format->streams[s.stream];
  const AVCodecParameters* par = st->codecpar;
  if (s.stream_info_read || st->duration == AV_NOPTS_VALUE || st->duration <= 0 || st->time_base.num <= 0 ||
      st->time_base.den <= 0 || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
    return;
  }
  const double stated_s = ticks_to_seconds(st->duration, st->time_base);
  const double wanted_s = std::min(std::max(stated_s - from_s, 0.0), length_s);
  if (!(wanted_s > 0) || !std::isfinite(wanted_s)) return;
  // One second over: a decoder may give a little more than the header says.
  const double frames = (wanted_s + 1.0) * par->sample_rate;
  const double wanted = frames * par->ch_layout.nb_channels;
  samples.reserve(static_cast<std::size_t>(std::min(wanted, static_cast<double>(cap))));
}

enum class Step { go_on, stop };

// Reads and decodes the chosen track until its end, `on_buffer` says stop, or an error. Malformed
// packets are dropped; other failures end decoding quietly once a buffer was decoded, and are
// the result's error before that. `on_buffer` may fail, which ends everything with its error.
Status decode_buffers(State& s, const std::function<Result<Step>(const AVFrame*)>& on_buffer) {
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (!packet || !frame) return error(av_error_text(AVERROR(ENOMEM)));
  bool decoded_any = false;
  bool draining = false;

  // Takes every buffer the decoder has ready. Returns true to go on, false when decoding ends.
  auto receive = [&](Status& outcome) -> bool {
    for (;;) {
      const int r = avcodec_receive_frame(s.codec, frame.get());
      if (r == AVERROR(EAGAIN)) return true;
      if (r == AVERROR_EOF) return false;
      if (r == AVERROR_INVALIDDATA) continue;
      if (r < 0) {
        if (!decoded_any) outcome = error(av_error_text(r));
        return false;
      }
      decoded_any = true;
      auto step = on_buffer(frame.get());
      av_frame_unref(frame.get());
      if (!step) {
        outcome = std::move(step).take_error();
        return false;
      }
      if (*step == Step::stop) return false;
    }
  };

  Status outcome;
  for (;;) {
    const int r = av_read_frame(s.format, packet.get());
    if (r < 0) {
      if (r != AVERROR_EOF && !decoded_any) return error(av_error_text(r));
      draining = true;
      break;
    }
    if (packet->stream_index != s.stream) {
      av_packet_unref(packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(s.codec, packet.get());
    av_packet_unref(packet.get());
    if (sent == AVERROR_INVALIDDATA) continue;  // a damaged packet: dropped, decoding goes on
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      if (!decoded_any) return error(av_error_text(sent));
      return {};
    }
    if (!receive(outcome)) return outcome;
  }
  if (draining && avcodec_send_packet(s.codec, nullptr) >= 0) receive(outcome);
  return outcome;
}

// Whole frames only, and the width of an undecided format from the samples.
DecodedAudio finish(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate, const State& s) {
  DecodedAudio out;
  samples.resize(samples.size() - samples.size() % channels);
  out.channels = channels;
  out.sample_rate = rate;
  out.bits_per_sample = s.bits_per_sample;
  out.is_float = s.is_float;
  if (out.bits_per_sample == 0) {
    const bool beyond_full_scale =
        std::any_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 1.0f; });
    out.bits_per_sample = beyond_full_scale ? 32 : 16;
    out.is_float = beyond_full_scale;
  }
  out.samples = std::move(samples);
  return out;
}

// Frame position of a time, rounded half away from zero, negative as 0, saturated.
std::uint64_t frame_at(double seconds, std::uint32_t rate) {
  const double x = std::round(seconds * static_cast<double>(rate));
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// The channel count and rate of a decoded stream, fixed by its first buffer.
struct StreamLayout {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  bool fixed = false;

  // Fixes the layout at the first buffer; false for a later buffer of another channel count,
  // which is dropped whole.
  bool accepts(const AVFrame* frame) {
    const int count = frame->ch_layout.nb_channels;
    if (fixed) return count == channels;
    fixed = true;
    channels = static_cast<std::uint16_t>(std::max(count, 0));
    rate = static_cast<std::uint32_t>(std::max(frame->sample_rate, 0));
    return true;
  }
  bool empty(const std::vector<float>& samples) const { return channels == 0 || rate == 0 || samples.size() < channels; }
};

}  // namespace

Result<DecodedAudio> decode_audio(const std::filesystem::path& path, std::uint64_t max_samples) {
  auto source = open_audio_decoder(path);
  if (!source) return std::move(source).take_error();
  State& s = source->state();
  std::vector<float> samples;
  // The cap plus one buffer's worth is as far as a decode can get before it stops as too long.
  reserve_stated_length(s, 0.0, std::numeric_limits<double>::infinity(),
                        std::min<std::uint64_t>(max_samples, std::uint64_t(1) << 34), samples);
  StreamLayout layout;
  FloatConverter convert;

  Status decoded = decode_buffers(s, [&](const AVFrame* frame) -> Result<Step> {
    if (!layout.accepts(frame) || layout.channels == 0) return Step::go_on;
    auto added = convert.append(frame, 0, frame->nb_samples, samples);
    if (!added) return std::move(added).take_error();
    if (samples.size() > max_samples) return error("слишком длинный");
    return Step::go_on;
  });
  if (!decoded) return std::move(decoded).take_error();
  if (layout.empty(samples)) return error("пустой файл");
  return finish(std::move(samples), layout.channels, layout.rate, s);
}

Result<DecodedAudio> decode_audio_range(const std::filesystem::path& path, double start_s, double duration_s) {
  auto source = open_audio_decoder(path);
  if (!source) return std::move(source).take_error();
  State& s = source->state();
  const double from_s = std::isnan(start_s) ? 0.0 : std::max(start_s, 0.0);
  const double to_s = from_s + duration_s;
  std::vector<float> samples;
  reserve_stated_length(s, from_s, duration_s, std::uint64_t(1) << 34, samples);
  StreamLayout layout;
  std::uint64_t pos = 0, first = 0, last = 0;
  FloatConverter convert;

  Status decoded = decode_buffers(s, [&](const AVFrame* frame) -> Result<Step> {
    const bool first_buffer = !layout.fixed;
    if (!layout.accepts(frame)) return Step::go_on;  // dropped whole; the position does not move
    if (first_buffer) {
      first = frame_at(from_s, layout.rate);
      last = frame_at(to_s, layout.rate);
    }
    const auto n = static_cast<std::uint64_t>(std::max(frame->nb_samples, 0));
    const std::uint64_t buffer_end = pos + n;
    if (buffer_end <= first) {
      pos = buffer_end;
      return Step::go_on;
    }
    if (pos >= last) return Step::stop;
    if (layout.channels > 0) {
      const std::uint64_t from = first > pos ? first - pos : 0;
      const std::uint64_t to = std::min(buffer_end, last) - pos;
      if (from < to) {
        auto added = convert.append(frame, static_cast<int>(from), static_cast<int>(to), samples);
        if (!added) return std::move(added).take_error();
      }
    }
    if (buffer_end >= last) return Step::stop;
    pos = buffer_end;
    return Step::go_on;
  });
  if (!decoded) return std::move(decoded).take_error();
  if (layout.empty(samples)) return error("пустой кусок");
  return finish(std::move(samples), layout.channels, layout.rate, s);
}

}  // namespace zv::audio
