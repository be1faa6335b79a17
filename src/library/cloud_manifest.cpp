/*
 * Keeps a local copy of the cloud catalogue and turns it into entries. A load first looks at the
 * age of the stored manifest, asks the service for a newer one when that copy is stale, and then
 * parses whatever is on disk, so a failed refresh falls back to the previous text. The files in
 * the section's folder are the state shared between loads: the manifest's modification time
 * records when it was last confirmed, and the ETag beside it lets the service answer that nothing
 * changed. The parser drops lines it cannot use instead of failing.
 */
#include "library/cloud_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "core/data_dirs.h"
#include "library/store_files.h"
#include "core/service_clients.h"
#include "core/http.h"
#include "records/cloud_replies.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kFreshFor{600};
// An ETag is one header value.
constexpr std::uint64_t kMaxEtagBytes = 4096;

// Keeps empty fields, because the parser finds columns by position: "a", two tabs and "b" give
// three fields, and an empty text gives one empty field. The views point into `text`, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Lines split at "\n", a "\r" before it dropped; no empty line after a final "\n".
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
  }
  return out;
}

// A decimal number as the catalogue writes it (an optional sign, "inf" and "nan" too); 0 otherwise.
double parse_f64_or_zero(std::string_view s) {
  // std::from_chars takes no leading plus, so it is removed here. What follows may not be a minus,
  // or "+-5" would be read as -5.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return 0;
  }
  if (s.empty()) return 0;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole field must be consumed, so "12.5s" gives 0 and not 12.5; a value out of range gives
  // 0 as well.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// Gives 0 for whatever does not fit a byte instead of wrapping or clamping: "+7" gives 7, "255"
// gives 255, "256" and "-1" give 0.
std::uint8_t parse_u8_or_zero(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() == '-' || s.front() == '+') return 0;
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v > 255) return 0;
  return static_cast<std::uint8_t>(v);
}

// Visible ASCII and tabs: what may travel in a header value.
bool is_header_text(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 32 || b > 126)) return false;
  }
  return true;
}

std::optional<std::string> read_utf8(const fs::path& file) {
  auto text = read_store_file(file);
  // Text that is not UTF-8 counts as unreadable, and load_cloud_manifest then carries on with an
  // empty catalogue.
  if (!text || !json::is_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

bool is_fresh(const fs::path& manifest, std::chrono::system_clock::time_point now) {
  struct stat st {};
  // A missing manifest is stale, which is what triggers the first download.
  if (::stat(manifest.c_str(), &st) != 0) return false;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // A modification time in the future counts as stale; otherwise a clock that was set back would
  // hold off refreshes until it caught up.
  if (now < modified) return false;
  // The age is cut to whole seconds and the limit is inclusive, so a manifest 600.9 s old is still
  // fresh.
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified) <= kFreshFor;
}

// Renews the modification time without rewriting the bytes.
void touch(const fs::path& file, std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  // An old time only makes the next refresh ask again, with the ETag.
  (void)::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

const char* request_path(CloudKind kind) {
  return kind == CloudKind::sound ? "/api_autoedit_lib.php?kind=sfx" : "/api_autoedit_lib.php?kind=music";
}

// Reports nothing to the caller. Each early return before the 304 and write steps leaves the
// stored files and their times alone, so the old manifest stays usable and the next load tries
// again.
void refresh_manifest(const fs::path& folder, CloudKind kind, const ManifestOptions& options) {
  const fs::path manifest = folder / manifest_file_name(kind);
  const fs::path etag_file = folder / etag_file_name(kind);
  HttpSettings settings;
  settings.total_timeout = options.timeout;
  auto client = HttpClient::create(settings);
  if (!client) return;

  HttpRequest request;
  const std::string base = options.service_base.empty() ? service_base_url() : options.service_base;
  request.url = base + request_path(kind);
  std::error_code ec;
  // The condition is sent only while a manifest exists. With a leftover ETag alone, a 304 answer
  // would leave nothing to parse.
  if (fs::exists(manifest, ec)) {
    if (auto etag = read_store_file(etag_file, kMaxEtagBytes)) {
      const std::string value(trim_ascii_space(*etag));
      // A tampered file must not add header lines of its own.
      if (!value.empty() && is_header_text(value)) request.headers.emplace_back("If-None-Match", value);
    }
  }
  auto response = client->send(request);
  if (!response) return;
  std::optional<std::string> etag = response->header("etag");
  if (etag && !is_header_text(*etag)) etag.reset();

  // The stored bytes are confirmed as current, so only the time is renewed; without that, each
  // later load would send another request.
  if (response->status == 304) {
    touch(manifest, options.now());
    return;
  }
  if (response->status != 200) return;
  const std::string body = utf8_lossy(response->body);
  // A 200 answer whose body does not begin with "OK" must not replace a good manifest. A line
  // holding just "OK" has one field, so the parser later skips it.
  if (body.size() < 2 || !body.starts_with("OK")) return;
  // Two loads may refresh one manifest at once; they must not share its temporary sibling.
  static std::mutex write_lock;
  // Held for the writes only, after the network exchange, so a slow answer to one load does not
  // block another. The mutex is shared by both kinds and all folders.
  std::lock_guard hold(write_lock);
  (void)files::create_private_folders(folder);  // a failure shows in the write
  // The ETag describes the stored manifest, so it is written only once the manifest is whole.
  if (!files::write_file_atomic(manifest, body, files::FileMode::owner_only)) return;
  // Without a stored ETag the next refresh fetches the whole manifest: slower, never wrong.
  if (etag) (void)files::write_file_atomic(etag_file, *etag, files::FileMode::owner_only);
}

}  // namespace

std::optional<fs::path> cloud_sound_dir() {
  auto dir = studio_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "cloud" / "sfx";
}

std::optional<fs::path> cloud_music_dir() {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "cloud_lib";
}

const char* manifest_file_name(CloudKind kind) { return kind == CloudKind::sound ? "manifest.txt" : "music.txt"; }
const char* etag_file_name(CloudKind kind) { return kind == CloudKind::sound ? "manifest.etag" : "music.etag"; }
// parse_cloud_manifest reads f[4], f[7] and f[16] without a bounds check, so the minimum must stay
// above 4 for sounds and above 16 for music. Later columns are optional.
std::size_t manifest_min_fields(CloudKind kind) { return kind == CloudKind::sound ? 8 : 22; }

std::string default_lib_url(CloudKind kind, const std::string& service_base) {
  return service_base + (kind == CloudKind::sound ? "/autoedit_lib/sfx/" : "/autoedit_lib/music/");
}

// Differs from the parser's own handling of BASE: here the first line wins, the value is trimmed
// and its scheme is not checked. keep_https_url does the scheme check separately.
std::optional<std::string> manifest_base_url(const std::optional<std::string>& manifest_text) {
  if (!manifest_text) return std::nullopt;
  for (const std::string_view line : text_lines(*manifest_text)) {
    if (line.starts_with("BASE\t")) return std::string(trim_ascii_space(line.substr(5)));
  }
  return std::nullopt;
}

std::optional<std::string> keep_https_url(const std::optional<std::string>& url) {
  if (url && url->size() > 7 && url->starts_with("https://")) return url;
  return std::nullopt;
}

// The alphabet has no slash and a leading dot is refused, so an accepted name is a single path
// component, never "..", and can be appended to a base URL without escaping.
bool is_cloud_file_name(std::string_view name) {
  if (name.empty() || name.size() > 79 || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "calm:8,dark:5,epic:1" gives "calm" and "dark". An item without a colon is taken whole, since
// substr accepts the npos that find returns.
std::vector<std::string> mood_names(std::string_view field) {
  std::vector<std::string> out;
  for (const std::string_view item : split(field, ',')) {
    if (out.size() == 2) break;
    const std::string_view name = item.substr(0, item.find(':'));
    if (name.empty()) break;
    out.emplace_back(name);
  }
  return out;
}

CloudManifest parse_cloud_manifest(std::string_view text, CloudKind kind, std::string default_base) {
  CloudManifest m;
  m.base = std::move(default_base);
  const std::size_t min_fields = manifest_min_fields(kind);
  for (const std::string_view line : text_lines(text)) {
    const std::vector<std::string_view> f = split(line, '\t');
    if (f.size() == 2 && f[0] == "BASE") {
      // A BASE line with another scheme is passed over and the base set so far stands.
      if (f[1].size() >= 8 && f[1].starts_with("https://")) m.base = std::string(f[1]);
      continue;
    }
    if (f.size() < min_fields || !is_cloud_file_name(f[0])) continue;
    // Columns past the end of a short line read as empty text.
    const auto at = [&](std::size_t i) { return i < f.size() ? std::string(f[i]) : std::string(); };
    CloudManifestEntry e;
    e.file = at(0);
    e.title = at(2);
    e.folder = at(3);
    e.dur = parse_f64_or_zero(f[4]);
    if (kind == CloudKind::sound) {
      e.en = at(8);
      e.descr = at(9);
      // The English text is kept in `en` and also joined to the description: "дождь" and "rain"
      // become "дождь · rain".
      if (!e.en.empty()) e.descr += " · " + e.en;
      e.peaks = at(10);
      const std::string src = at(11);
      if (src.size() >= 10 && src.starts_with("freesound:")) e.src = src;
    } else {
      e.moods = mood_names(f[7]);
      e.genres = at(8);
      e.bpm = parse_f64_or_zero(f[16]);
      e.descr = at(23);
      e.peaks = at(24);
      e.energy = f.size() > 25 ? parse_u8_or_zero(f[25]) : 0;
    }
    m.entries.push_back(std::move(e));
  }
  return m;
}

// Reads the file back from disk whether or not a refresh ran or succeeded. With no readable
// manifest the result has no entries and the default base.
CloudManifest load_cloud_manifest(const fs::path& folder, CloudKind kind, const ManifestOptions& options) {
  const fs::path manifest = folder / manifest_file_name(kind);
  if (!is_fresh(manifest, options.now())) refresh_manifest(folder, kind, options);
  const std::string base = options.service_base.empty() ? service_base_url() : options.service_base;
  const std::string text = read_utf8(manifest).value_or(std::string());
  return parse_cloud_manifest(text, kind, default_lib_url(kind, base));
}

// A name found in the entries gets its catalogue data, the first match winning. A valid name that
// is not listed still gets an object, with a title made from the name, duration 0 and no tags.
std::optional<json::Value> cloud_music_info_entry(const std::string& name,
                                                  const std::vector<CloudManifestEntry>& entries,
                                                  const std::string& base) {
  if (!is_cloud_file_name(name)) return std::nullopt;
  for (const CloudManifestEntry& e : entries) {
    if (e.file != name) continue;
    std::string moods;
    for (const std::string& m : e.moods) moods += (moods.empty() ? "" : " ") + m;
    return rec::to_value(
        CloudMusicInfo{e.file, e.title, e.en, e.dur, base + e.file, fmt::format("{} {} {}", e.genres, moods, e.descr)});
  }
  // "night_drive-2.mp3" becomes "night drive 2". Only the last extension is cut, and as the name
  // cannot begin with a dot, the stem is never empty here.
  const std::size_t dot = name.rfind('.');
  std::string title = dot == std::string::npos ? name : name.substr(0, dot);
  for (char& c : title) {
    if (c == '_' || c == '-') c = ' ';
  }
  return rec::to_value(CloudMusicInfo{name, std::string(trim_ascii_space(title)), "", 0.0, base + name, std::nullopt});
}

}  // namespace zv::library
