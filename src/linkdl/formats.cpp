#include "linkdl/formats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "records/text.h"

namespace zv::linkdl {

namespace {

using json::Value;

const Value* member(const Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Only a JSON string counts; any other type is missing.
std::string text_of(const Value& object, std::string_view name) {
  const Value* v = member(object, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<double> number_of(const Value& object, std::string_view name) {
  const Value* v = member(object, name);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// A non-negative JSON integer, else none.
std::optional<std::uint64_t> count_of(const Value& object, std::string_view name) {
  const Value* v = member(object, name);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

std::uint32_t dimension_of(const Value& object, std::string_view name) {
  const auto n = count_of(object, name);
  return n && *n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(*n) : 0;
}

bool is_true(const Value& object, std::string_view name) {
  const Value* v = member(object, name);
  return v && v->is_boolean() && v->get<bool>();
}

// Truncation toward zero; negative and NaN give 0, too large the largest value.
std::uint64_t to_u64_saturating(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// A float times `factor`, truncated into a signed 64-bit integer (NaN gives 0, out-of-range
// values the nearest end).
std::int64_t scaled(double v, double factor) {
  const double x = v * factor;
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

bool in_list(std::string_view ext, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

int codec_rank(std::string_view vcodec) {
  if (vcodec.size() >= 4) {
    if (is_h264_codec(vcodec)) return 3;
    if (vcodec.starts_with("vp09") || vcodec.starts_with("vp9")) return 2;
    if (vcodec.starts_with("av01")) return 1;
    return 0;
  }
  return vcodec == "vp9" ? 2 : 0;
}

bool is_aac(const LdFormat& f) {
  return (f.acodec.size() >= 4 && f.acodec.starts_with("mp4a")) || (f.acodec.empty() && f.ext == "m4a");
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One candidate entry, or none when it is skipped.
std::optional<LdFormat> read_format(const Value& entry, double duration) {
  if (!entry.is_object() || is_storyboard_format(entry) || is_true(entry, "has_drm")) return std::nullopt;
  LdFormat f;
  f.url = text_of(entry, "url");
  if (f.url.empty() && !member(entry, "fragments")) return std::nullopt;
  f.format_id = text_of(entry, "format_id");
  f.ext = unicode_lower(text_of(entry, "ext"));
  f.vcodec = unicode_lower(text_of(entry, "vcodec"));
  f.acodec = unicode_lower(text_of(entry, "acodec"));
  f.protocol = text_of(entry, "protocol");
  f.height = dimension_of(entry, "height");
  f.width = dimension_of(entry, "width");
  f.fps = number_of(entry, "fps").value_or(0);
  f.tbr = number_of(entry, "tbr").value_or(0);
  f.abr = number_of(entry, "abr").value_or(0);
  if (const Value* lp = member(entry, "language_preference")) {
    if (lp->is_number_integer() && !lp->is_number_unsigned()) f.language_preference = lp->get<std::int64_t>();
    else if (lp->is_number_unsigned() && lp->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
      f.language_preference = static_cast<std::int64_t>(lp->get<std::uint64_t>());
  }
  f.audio_channels = count_of(entry, "audio_channels").value_or(2);
  if (const Value* headers = member(entry, "http_headers")) f.http_headers = *headers;
  const std::string video_ext = text_of(entry, "video_ext");
  const std::string audio_ext = text_of(entry, "audio_ext");

  if (f.vcodec == "none") f.has_video = false;
  else if (f.vcodec.empty() && f.height == 0) f.has_video = !video_ext.empty() && video_ext != "none";
  else f.has_video = true;
  if (f.acodec == "none") f.has_audio = false;
  else if (f.acodec.empty()) f.has_audio = !audio_ext.empty() && audio_ext != "none";
  else f.has_audio = true;

  const bool no_codecs = f.vcodec.empty() && f.acodec.empty() && f.height == 0;
  if (no_codecs && in_list(f.ext, {"opus", "flac", "weba", "m4a", "mp3", "ogg", "oga", "aac", "wav"})) {
    f.has_video = false;
    f.has_audio = true;
  } else if (f.has_video || f.has_audio) {
    // kept as read
  } else if (no_codecs && in_list(f.ext, {"webm", "mp4", "mov", "m4v", "mkv", "flv"})) {
    f.has_video = true;
    f.has_audio = true;
  } else {
    return std::nullopt;
  }

  const double filesize = number_of(entry, "filesize").value_or(0);
  const double approx = number_of(entry, "filesize_approx").value_or(0);
  if (filesize > 0) f.size = to_u64_saturating(filesize);
  else if (approx > 0) f.size = to_u64_saturating(approx);
  else f.size = to_u64_saturating(f.tbr * 125.0 * duration);
  return f;
}

}  // namespace

double description_duration(const Value& description) { return number_of(description, "duration").value_or(0); }

std::vector<LdFormat> parse_formats(const Value& description) {
  std::vector<LdFormat> out;
  if (!description.is_object()) return out;
  const double duration = description_duration(description);
  const Value* formats = member(description, "formats");
  auto take = [&](const Value& entry) {
    if (auto f = read_format(entry, duration)) out.push_back(std::move(*f));
  };
  if (formats && formats->is_array() && !formats->empty()) {
    out.reserve(formats->size());
    for (const Value& entry : *formats) take(entry);
  } else {
    take(description);
  }
  return out;
}

bool is_storyboard_format(const Value& entry) {
  if (!entry.is_object()) return false;
  return unicode_lower(text_of(entry, "format_note")).find("storyboard") != std::string::npos ||
         text_of(entry, "ext") == "mhtml" || text_of(entry, "protocol") == "mhtml";
}

std::vector<std::uint32_t> video_heights(const std::vector<LdFormat>& formats) {
  std::set<std::uint32_t, std::greater<>> heights;
  for (const auto& f : formats) {
    if (f.has_video && f.height != 0) heights.insert(f.height);
  }
  return {heights.begin(), heights.end()};
}

bool is_h264_codec(std::string_view vcodec) {
  return vcodec.size() >= 4 && (vcodec.starts_with("avc1") || vcodec.starts_with("avc3") || vcodec.starts_with("h264"));
}

bool is_direct_fetch(const LdFormat& f) {
  return (f.protocol.empty() || f.protocol == "http" || f.protocol == "https") && !f.url.empty();
}

VideoFormatKey video_format_key(const LdFormat& f) {
  return {is_h264_codec(f.vcodec), scaled(f.fps, 100), codec_rank(f.vcodec), is_direct_fetch(f), scaled(f.tbr, 10)};
}

AudioFormatKey audio_format_key(const LdFormat& f) {
  // fmax passes over a NaN rate, so a NaN tbr yields abr.
  return {f.language_preference, f.audio_channels <= 2, is_aac(f), f.format_id.find("drc") == std::string::npos,
          is_direct_fetch(f), scaled(std::fmax(f.tbr, f.abr), 10)};
}

const LdFormat* pick_video_format(const std::vector<LdFormat>& formats, std::uint32_t height) {
  const LdFormat* best = nullptr;
  VideoFormatKey best_key;
  for (const auto& f : formats) {
    if (!f.has_video || f.height != height) continue;
    const auto key = video_format_key(f);
    if (!best || key >= best_key) {
      best = &f;
      best_key = key;
    }
  }
  return best;
}

const LdFormat* pick_audio_format(const std::vector<LdFormat>& formats) {
  const LdFormat* best = nullptr;
  AudioFormatKey best_key;
  for (const auto& f : formats) {
    if (!f.has_audio || f.has_video) continue;
    const auto key = audio_format_key(f);
    if (!best || key >= best_key) {
      best = &f;
      best_key = key;
    }
  }
  if (best) return best;
  for (const auto& f : formats) {
    if (f.has_audio && f.has_video && (!best || f.size < best->size)) best = &f;
  }
  return best;
}

std::optional<LdQuality> quality_for_height(const std::vector<LdFormat>& formats, std::uint64_t extra_audio_size,
                                            double duration_s, std::uint32_t height) {
  const LdFormat* f = pick_video_format(formats, height);
  if (!f) return std::nullopt;
  LdQuality q;
  q.h = height;
  q.label = quality_label(f->height, f->width);
  q.fps = f->fps;
  q.size = f->size;
  if (!f->has_audio) {
    q.size = extra_audio_size > std::numeric_limits<std::uint64_t>::max() - q.size ? std::numeric_limits<std::uint64_t>::max()
                                                                                    : q.size + extra_audio_size;
  }
  // A codec of 1 to 3 characters is no H.264 either.
  q.recode = f->has_video && !f->vcodec.empty() && !is_h264_codec(f->vcodec);
  q.recode_sec = q.recode ? recode_seconds(f->height, f->width, f->fps, duration_s) : 0.0;
  return q;
}

LdAudio audio_offer(const LdFormat& f) {
  const std::string& a = f.acodec;
  const std::string& e = f.ext;
  LdAudio offer;
  if (a.starts_with("mp4a")) offer.codec = "AAC";
  else if (a.starts_with("opus")) offer.codec = "Opus";
  else if (a.empty() && e == "m4a") offer.codec = "AAC";
  else if (a.starts_with("mp3") || e == "mp3") offer.codec = "MP3";
  else if (a.size() > 5 && a.starts_with("vorbis")) offer.codec = "Vorbis";
  else if (!a.empty()) offer.codec = ascii_upper(std::string_view(a).substr(0, a.find('.')));
  else offer.codec = ascii_upper(e);
  offer.abr = f.abr > 0 ? f.abr : f.tbr;
  offer.size = f.size;
  return offer;
}

}  // namespace zv::linkdl
