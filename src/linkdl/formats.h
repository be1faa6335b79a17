#pragma once
// What a link offers: yt-dlp's description ("-J") read into one `LdFormat` per downloadable
// format (storyboards, DRM streams and entries with neither picture nor sound left out), the
// choice of the best video at a height and of the best sound, and the offers the probe shows
// (one quality per height, one sound). Pure functions over JSON values and format lists.
//
// Threads: any.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/json.h"
#include "records/linkdl.h"

namespace zv::linkdl {

struct LdFormat {
  std::string format_id;
  std::string url;       // empty for a format that only has fragments
  std::string ext;       // lower-cased
  std::string vcodec;    // lower-cased
  std::string acodec;    // lower-cased
  std::string protocol;  // as yt-dlp gives it
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  double fps = 0;
  double tbr = 0;  // kbit/s, the whole stream
  double abr = 0;  // kbit/s, the sound
  std::uint64_t size = 0;  // bytes: known, yt-dlp's estimate, or tbr × duration
  std::int64_t language_preference = -1;
  std::uint64_t audio_channels = 2;
  json::Value http_headers;  // the request headers the media URL needs; null when none
  bool has_video = false;
  bool has_audio = false;
};

// The description's top-level `duration` in seconds (any JSON number), 0 when missing.
double description_duration(const json::Value& description);

// The formats of a description in its order: its `formats` entries, or the description itself
// when that list is missing or empty.
std::vector<LdFormat> parse_formats(const json::Value& description);

// A storyboard entry (sheets of preview frames, not a stream): "storyboard" in its format note, or
// "mhtml" as its ext or protocol.
bool is_storyboard_format(const json::Value& entry);

// The distinct non-zero heights of the formats with video, highest first.
std::vector<std::uint32_t> video_heights(const std::vector<LdFormat>& formats);

// An H.264 video codec: at least 4 characters beginning "avc1", "avc3" or "h264".
bool is_h264_codec(std::string_view vcodec);
// Fetched with one plain HTTP(S) request: protocol empty, "http" or "https", and a URL.
bool is_direct_fetch(const LdFormat& f);

// Rankings, compared element by element, larger wins (true above false):
// (H.264, fps × 100, codec rank, direct fetch, tbr × 10).
using VideoFormatKey = std::tuple<bool, std::int64_t, int, bool, std::int64_t>;
// (language preference, at most 2 channels, AAC, no "drc" in format_id, direct fetch,
//  the larger of tbr and abr × 10).
using AudioFormatKey = std::tuple<std::int64_t, bool, bool, bool, bool, std::int64_t>;
VideoFormatKey video_format_key(const LdFormat& f);
AudioFormatKey audio_format_key(const LdFormat& f);

// The video format of exactly this height with the greatest key; of equal keys the later one.
const LdFormat* pick_video_format(const std::vector<LdFormat>& formats, std::uint32_t height);
// The sound-only format with the greatest key (the later of equal keys); without one, the
// smallest format with both picture and sound (the earlier of equal sizes); else none.
const LdFormat* pick_audio_format(const std::vector<LdFormat>& formats);

// The offer for one height: the best video there, its size with the separate sound it needs
// (`extra_audio_size`, nothing added when it carries sound itself), and whether and how long it
// is converted to H.264 afterwards.
std::optional<LdQuality> quality_for_height(const std::vector<LdFormat>& formats, std::uint64_t extra_audio_size,
                                            double duration_s, std::uint32_t height);

// The sound offer of a format: its codec's display name, bit rate and size.
LdAudio audio_offer(const LdFormat& f);

}  // namespace zv::linkdl
