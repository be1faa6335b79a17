#pragma once
// The link downloader's records: the store file linkdl.json (`Saved` with its `LdItem` jobs), the
// tool state (`LdTools`), the state reply (`LinkdlState`) and the probe reply (`LdProbe` with its
// `LdQuality` offers and `LdAudio` track). Keys are written in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace zv {

// One download (a job): stored, returned and emitted alike, always with all 28 keys.
struct LdItem {
  std::string id;
  std::string key;  // probe key, 16 lower-case hexadecimal digits
  std::string url;
  std::string site;
  std::string title;
  std::string channel;
  std::string thumb;
  double duration = 0;  // s
  std::uint32_t quality = 0;  // wanted frame height; 0 = the best
  std::string label;
  bool audio_only = false;
  std::optional<double> from;  // cut start, s; none = from the beginning
  std::optional<double> to;    // cut end, s; none = to the end
  std::string state;
  std::string stage;
  double pct = 0;
  double speed = 0;  // bytes/s
  double eta = 0;    // s
  std::uint64_t got = 0;
  std::uint64_t total = 0;
  std::string path;
  std::uint64_t size = 0;
  std::string err;
  std::string err_text;
  std::uint64_t at = 0;       // queued, s since 1970
  std::uint64_t done_at = 0;  // ended, s since 1970
  std::string why;
  std::string name;

  bool operator==(const LdItem&) const = default;
  static const rec::Schema<LdItem>& schema();
};

// linkdl.json.
struct Saved {
  std::string dir;
  std::uint64_t upd = 0;  // last check of the download tools, s since 1970
  std::vector<LdItem> items;  // newest first

  bool operator==(const Saved&) const = default;
  static const rec::Schema<Saved>& schema();
};

// The download tools (yt-dlp and deno) as the pages see them.
struct LdTools {
  bool ready = false;
  bool installing = false;
  double pct = 0;
  std::string ytdlp;  // version the installed yt-dlp reports
  std::string err;

  bool operator==(const LdTools&) const = default;
  static const rec::Schema<LdTools>& schema();
};

// The reply of linkdl_state, linkdl_set_dir and linkdl_tools_update.
struct LinkdlState {
  std::string dir;
  LdTools tools;
  bool engine = false;  // the mux and conversion helper was found
  std::vector<LdItem> items;

  static const rec::Schema<LinkdlState>& schema();
};

struct LdQuality {
  std::uint32_t h = 0;
  std::string label;
  double fps = 0;
  std::uint64_t size = 0;
  bool recode = false;
  double recode_sec = 0;

  bool operator==(const LdQuality&) const = default;
  static const rec::Schema<LdQuality>& schema();
};

struct LdAudio {
  double abr = 0;
  std::uint64_t size = 0;
  std::string codec;

  bool operator==(const LdAudio&) const = default;
  static const rec::Schema<LdAudio>& schema();
};

// The reply of linkdl_probe. `audio` is one object or null (written, never left out).
struct LdProbe {
  std::string key;
  std::string url;
  std::string site;
  std::string title;
  std::string channel;
  double duration = 0;
  std::string thumb;
  std::string webpage_url;
  std::vector<LdQuality> qualities;
  std::optional<LdAudio> audio;
  bool has_storyboard = false;

  static const rec::Schema<LdProbe>& schema();
};

// The reply of linkdl_storyboard: one entry per sheet (its local file, or empty when it is not on
// disk), the tile grid of a sheet, the tile size in pixels, the usable tiles over all sheets and
// the seconds of video between two tiles (0 when unknown).
struct LdStoryboard {
  std::vector<std::string> sheets;
  std::uint32_t cols = 1;
  std::uint32_t rows = 1;
  std::uint32_t fw = 0;
  std::uint32_t fh = 0;
  std::uint32_t n = 0;
  double interval = 0;

  bool operator==(const LdStoryboard&) const = default;
  static const rec::Schema<LdStoryboard>& schema();
};

// Reads linkdl.json; the reader's error text unchanged on failure (one bad item fails it all).
Result<Saved> parse_saved(std::string_view bytes);

// The JSON forms. Numbers that are not finite are written as 0, so a store always reads back.
void write_ld_item(std::string& out, const LdItem& item);
json::Value ld_item_to_json(const LdItem& item);
std::string saved_to_text(const Saved& saved);
json::Value linkdl_state_json(const LinkdlState& state);
json::Value ld_probe_to_json(const LdProbe& probe);
json::Value ld_storyboard_to_json(const LdStoryboard& storyboard);

// The text shown for a quality: the height, or the smaller side when the width is known too;
// "{}p" below 2160, "4K" up to 4319, "8K" from 4320, "Видео" for a height of 0.
std::string quality_label(std::uint32_t height, std::uint32_t width);

// Expected seconds of converting a whole video of this frame size, rate and length (missing
// height 720, missing width 16/9 of the height, a rate not above 0 counts as 30), rounded.
double recode_seconds(std::uint32_t height, std::uint32_t width, double fps, double duration_s);

// How a download whose cut is empty fails.
struct LdFailure {
  std::string message;
  std::string_view code;
};
LdFailure empty_range_error();

}  // namespace zv
