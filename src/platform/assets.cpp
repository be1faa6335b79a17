/*
 * Serves the user interface files built into the program. The linked-in blob is parsed and checked
 * once, on first use, into a table sorted by path; lookups search that table, and a found asset is
 * unpacked with Brotli on each request. The content type is worked out from the file name while
 * the table is built. Apart from the table, the code also writes the content security policy,
 * admitting outside origins only after reducing them to scheme, host and port.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "records/text.h"

// The packed ui/ folder (tools/pack_assets.cpp writes it, tools/CMakeLists.txt links it in).
extern "C" {
extern const unsigned char zv_assets_blob_start[];
extern const unsigned char zv_assets_blob_end[];
}

namespace zv {

namespace {

constexpr std::string_view blob_magic = "ZVASSET1";
// Four 8-byte numbers stand before each path: path size, stream offset, stream size and original
// size.
constexpr std::uint64_t entry_header_size = 32;

// A forward-only cursor over the blob. `at_` never passes the end, since each read checks the
// remaining length before moving on; the subtractions in those checks rely on that and cannot
// wrap. A failed read leaves the position where it was.
class BlobReader {
 public:
  explicit BlobReader(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::uint64_t> u64() {
    if (bytes_.size() - at_ < 8) return std::nullopt;
    std::uint64_t v = 0;
    // Least significant byte first, put together by shifts, so the result depends neither on the
    // machine's byte order nor on alignment. The cast to unsigned char keeps bytes above 127 from
    // being sign-extended.
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    at_ += 8;
    return v;
  }

  std::optional<std::string_view> bytes(std::uint64_t count) {
    // Compares with what is left instead of adding `count` to the position, a sum that a huge
    // count could overflow.
    if (bytes_.size() - at_ < count) return std::nullopt;
    auto out = bytes_.substr(at_, count);
    at_ += count;
    return out;
  }

  std::size_t position() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

// Expects the magic, the entry count and the data offset, then the entries, then the streams,
// whose offsets count from the data offset. With a single entry "/index.html", the index takes 24
// + 32 + 11 bytes, so the data offset must be 67.
Result<std::vector<Asset>> read_asset_table(std::string_view blob) {
  BlobReader reader(blob);
  // A blob shorter than the magic yields an empty optional, which also compares unequal.
  if (reader.bytes(blob_magic.size()) != blob_magic) return error("not an asset table");
  const auto count = reader.u64();
  const auto data_offset = reader.u64();
  if (!count || !data_offset || *data_offset > blob.size()) return error("bad asset table header");
  // Each entry needs at least its 32 header bytes, so a larger count cannot be true. Testing it
  // here keeps the reserve below from asking for memory on the word of a damaged number.
  if (*count > (blob.size() / entry_header_size)) return error("bad asset table header");
  const std::string_view data = blob.substr(*data_offset);

  std::vector<Asset> table;
  table.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto path_size = reader.u64();
    const auto stream_offset = reader.u64();
    const auto stream_size = reader.u64();
    const auto original_size = reader.u64();
    if (!path_size || !stream_offset || !stream_size || !original_size) return error("asset table cut short");
    const auto path = reader.bytes(*path_size);
    if (!path || !path->starts_with("/")) return error("bad asset path");
    // The offset is checked first so that the subtraction after it cannot wrap.
    if (*stream_offset > data.size() || *stream_size > data.size() - *stream_offset) {
      return error("asset stream outside the table: " + std::string(*path));
    }
    // The strict order also rejects duplicate paths. find_asset depends on it, as its binary
    // search needs sorted input.
    if (!table.empty() && !(table.back().path < *path)) return error("asset table not sorted");
    table.push_back({*path, content_type_for(*path), data.substr(*stream_offset, *stream_size),
                     static_cast<std::size_t>(*original_size)});
  }
  // The index has to end exactly where the streams begin. This catches a gap as well as paths that
  // ran on into the stream data.
  if (reader.position() != *data_offset) return error("asset index size mismatch");
  return table;
}

namespace {

// The first call parses the blob; the language makes other threads wait for that initialisation,
// and later calls just return the same table.
const std::vector<Asset>& table() {
  static const std::vector<Asset> assets = [] {
    const std::string_view blob(reinterpret_cast<const char*>(zv_assets_blob_start),
                                static_cast<std::size_t>(zv_assets_blob_end - zv_assets_blob_start));
    auto parsed = read_asset_table(blob);
    if (!parsed) {
      // Only a broken build gets here; a program without its pages has nothing to show.
      std::fprintf(stderr, "fatal: the embedded asset table is unreadable: %s\n", parsed.error().c_str());
      std::abort();
    }
    return std::move(parsed).value();
  }();
  return assets;
}

// True for a path such as "/a/b.js". The root "/", a trailing slash and "//" each produce an empty
// segment and are refused, as are "." and "..".
bool has_only_plain_segments(std::string_view path) {
  if (!path.starts_with("/")) return false;
  std::size_t start = 1;
  while (true) {
    // Without a further slash, find gives npos, and the minimum turns that into the end of the
    // path.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

struct TypeRow {
  std::string_view extension;
  std::string_view content_type;
};

// Extensions are in lower case without the dot, because content_type_for lowers the name's
// extension before it compares.
constexpr std::array content_types = {
    TypeRow{"html", "text/html; charset=utf-8"},
    TypeRow{"htm", "text/html; charset=utf-8"},
    TypeRow{"js", "text/javascript; charset=utf-8"},
    TypeRow{"mjs", "text/javascript; charset=utf-8"},
    TypeRow{"css", "text/css; charset=utf-8"},
    TypeRow{"json", "application/json"},
    TypeRow{"txt", "text/plain; charset=utf-8"},
    TypeRow{"svg", "image/svg+xml"},
    TypeRow{"png", "image/png"},
    TypeRow{"jpg", "image/jpeg"},
    TypeRow{"jpeg", "image/jpeg"},
    TypeRow{"webp", "image/webp"},
    TypeRow{"gif", "image/gif"},
    TypeRow{"bmp", "image/bmp"},
    TypeRow{"ico", "image/x-icon"},
    TypeRow{"woff2", "font/woff2"},
    TypeRow{"woff", "font/woff"},
    TypeRow{"ttf", "font/ttf"},
    TypeRow{"otf", "font/otf"},
    TypeRow{"wav", "audio/wav"},
    TypeRow{"mp3", "audio/mpeg"},
    TypeRow{"ogg", "audio/ogg"},
    TypeRow{"opus", "audio/ogg"},  // Opus files are Ogg streams
    TypeRow{"flac", "audio/flac"},
    TypeRow{"m4a", "audio/mp4"},
    TypeRow{"aac", "audio/aac"},
    TypeRow{"aif", "audio/aiff"},
    TypeRow{"aiff", "audio/aiff"},
    TypeRow{"wma", "audio/x-ms-wma"},
    TypeRow{"mp4", "video/mp4"},
    TypeRow{"m4v", "video/mp4"},
    TypeRow{"mov", "video/quicktime"},
    TypeRow{"webm", "video/webm"},
};

// Square brackets and the colon are allowed for IPv6 hosts and ports. "@", "*", quotes, spaces and
// ";" are not, so a value cannot add a wildcard or a further directive to the policy.
bool is_origin_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == ':' || c == '[' || c == ']';
}

// "scheme://host[:port]" of an http(s) URL, or none. Anything else (user info, spaces, ";")
// could change what the policy says, so it is not taken.
std::optional<std::string> http_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string scheme = ascii_lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const auto rest = url.substr(scheme_end + 3);
  // The authority ends at the first "/", "?" or "#", or at the end of the text: "host:80/a?b"
  // leaves "host:80".
  const auto authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  // A leading colon would mean a port without a host.
  if (authority.empty() || authority.front() == ':') return std::nullopt;
  if (!std::all_of(authority.begin(), authority.end(), is_origin_char)) return std::nullopt;
  return scheme + "://" + std::string(authority);
}

}  // namespace

// Returns null for an unknown or malformed path. The match is exact and case-sensitive, and "/" is
// not mapped to an index page. The pointer stays good for the life of the program, as the table is
// not changed once built.
const Asset* find_asset(std::string_view path) {
  if (!has_only_plain_segments(path)) return nullptr;
  const auto& assets = table();
  const auto it =
      std::lower_bound(assets.begin(), assets.end(), path, [](const Asset& a, std::string_view p) { return a.path < p; });
  // lower_bound gives the first path not less than the wanted one, which may be a different path,
  // so equality needs its own test.
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  std::size_t decoded_size = out.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(),
                                              reinterpret_cast<const std::uint8_t*>(asset.compressed.data()),
                                              &decoded_size, reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that unpacks to fewer bytes than the table says still counts as a success for Brotli;
  // the size comparison catches it, so no zero-filled tail is returned.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return error("asset " + std::string(asset.path) + " does not decompress");
  }
  return out;
}

std::span<const Asset> all_assets() { return table(); }

std::string_view content_type_for(std::string_view file_name) {
  constexpr std::string_view fallback = "application/octet-stream";
  const auto slash = file_name.rfind('/');
  // The folder part is cut off first, so that a dot in a folder name is not taken for an
  // extension: "/a.b/readme" gets the fallback type.
  const auto name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return fallback;
  // Only the part after the last dot counts, in any letter case: "x.min.JS" is looked up as "js".
  const std::string extension = ascii_lower(name.substr(dot + 1));
  for (const auto& row : content_types) {
    if (row.extension == extension) return row.content_type;
  }
  return fallback;
}

// An origin that http_origin does not accept is simply left out, and the policy is then as strict
// as without it. The service origin goes into images, media and connections, the media origin into
// connections alone.
std::string content_security_policy(std::string_view service_origin, std::string_view media_origin) {
  const auto origin = http_origin(service_origin);
  // Optional sources carry their own leading space, so leaving one out makes no double space in
  // the directive.
  const std::string service = origin ? " " + *origin : "";
  // The sound files' server on the loopback interface: fetched (a waveform), not just played.
  const auto media_server = http_origin(media_origin);
  const std::string media = media_server ? " " + *media_server : "";
  const std::string files = " zv-file:";
  // The array's order is the order in the policy text. A fetch directive named here replaces
  // default-src for its kind of resource instead of adding to it, so 'self' has to be repeated
  // wherever the program's own files are needed.
  const std::pair<std::string_view, std::string> directives[] = {
      {"default-src", "'self'"},
      {"script-src", "'self' 'unsafe-inline'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:" + files + service},
      {"media-src", "'self' blob:" + files + service + " http://127.0.0.1:*"},
      {"font-src", "'self' data:" + files},
      {"connect-src", "'self'" + files + service + media + " ws://localhost:3421 http://localhost:3421"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"frame-src", "'none'"},
  };
  std::string policy;
  for (const auto& [name, sources] : directives) {
    // The separator goes before each directive but the first, so the policy has no trailing ";".
    if (!policy.empty()) policy += "; ";
    policy += name;
    policy += ' ';
    policy += sources;
  }
  return policy;
}

}  // namespace zv
