/*
 * Converts between local paths and URLs, and works out which bytes a Range header asks for.
 * local_file_url percent-encodes a path; local_file_from_url_path decodes one and returns the
 * canonical file only if both the requested name and the resolved target have a listed extension.
 * parse_range_header tells apart a usable range, the whole file and a range that cannot be met,
 * and content_range_value writes the matching header value.
 */
#include "platform/local_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>
#include <vector>

#include "records/text.h"

namespace zv {

namespace {

namespace fs = std::filesystem;

// Without the dot, compared ignoring ASCII case. The array size must equal the number of entries:
// a larger one would add empty strings, which match a name ending in a dot.
constexpr std::array<std::string_view, 23> allowed_extensions = {
    "wav", "mp3", "ogg", "flac", "m4a", "aac", "aif", "aiff", "opus", "wma", "mp4",   "mov",
    "m4v", "webm", "jpg", "jpeg", "png", "webp", "gif", "bmp", "ttf", "otf", "woff2",
};

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

Error fail(std::string_view text) { return error(std::string(text)); }

std::string_view trim_whitespace(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Digits only, at least one; a value too large for 64 bits stays at the largest, which is beyond
// every file anyway.
std::optional<std::uint64_t> parse_position(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap. Once at the largest value it stays there,
    // while the loop goes on to reject a later character that is not a digit.
    value = value > (max - digit) / 10 ? max : value * 10 + digit;
  }
  return value;
}

}  // namespace

// "a%20b" becomes "a b"; a plus sign stays a plus. A truncated or non-hexadecimal escape fails the
// whole text.
std::optional<std::string> url_percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;  // no file name holds one; it would cut the path short
    out += c;
  }
  return out;
}

// Only what follows the last dot of the last path component counts: "/x/a.tar.MP3" passes,
// "/x.png/a" does not.
bool is_allowed_local_file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const auto extension = name.substr(dot + 1);
  return std::any_of(allowed_extensions.begin(), allowed_extensions.end(),
                     [&](std::string_view allowed) { return equal_ignoring_ascii_case(extension, allowed); });
}

std::string local_file_url(const fs::path& absolute) {
  fs::path path = absolute;
  if (!path.is_absolute()) {
    std::error_code ec;
    auto made = fs::absolute(path, ec);
    // If the path cannot be made absolute it is used as given, and the slash added below keeps the
    // URL well formed.
    if (!ec) path = std::move(made);
  }
  std::string url(local_file_url_prefix);
  const std::string& bytes = path.native();
  if (!bytes.starts_with('/')) url += '/';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Works byte by byte, so a UTF-8 "é" turns into "%C3%A9"; slashes stay as separators.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (is_unreserved(c) || c == '/') {
      url += bytes[i];
    } else {
      url += '%';
      append_hex(url, std::string_view(bytes).substr(i, 1), HexCase::upper);
    }
  }
  return url;
}

Result<fs::path> local_file_from_url_path(std::string_view url_path) {
  const auto decoded = url_percent_decode(url_path);
  if (!decoded) return fail(local_file_errors::bad_url);
  if (!decoded->starts_with('/')) return fail(local_file_errors::not_absolute);
  // Checked before the disk is touched, so other paths cannot even be probed for existence.
  if (!is_allowed_local_file_name(*decoded)) return fail(local_file_errors::not_allowed);

  std::error_code ec;
  // Resolves links and ".." and fails when nothing exists there. The resolved path is what gets
  // checked again and returned, not the requested one.
  const fs::path target = fs::canonical(fs::path(*decoded), ec);
  if (ec) return fail(local_file_errors::not_found);
  // Turns away directories, devices and pipes, whatever their names end in.
  if (!fs::is_regular_file(target, ec)) return fail(local_file_errors::not_found);
  // A link named like a picture must not hand out whatever it points at.
  if (!is_allowed_local_file_name(target.native())) return fail(local_file_errors::not_allowed);
  return target;
}

// An empty optional means the header is to be ignored and the whole file sent; an error means the
// range is understood but lies outside the file. Both ends of a ByteRange are inclusive.
Result<std::optional<ByteRange>> parse_range_header(std::string_view header, std::uint64_t file_size) {
  constexpr std::optional<ByteRange> whole_file;
  header = trim_whitespace(header);
  const auto equals = header.find('=');
  if (equals == std::string_view::npos || !equal_ignoring_ascii_case(header.substr(0, equals), "bytes")) return whole_file;

  // A list may hold empty elements ("0-99, ,"); they count for nothing.
  std::vector<std::string_view> specs;
  std::string_view set = header.substr(equals + 1);
  while (true) {
    const auto comma = set.find(',');
    const auto spec = trim_whitespace(set.substr(0, comma));
    if (!spec.empty()) specs.push_back(spec);
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  // Several ranges would need a multipart reply; the whole file serves every media element.
  if (specs.size() != 1) return whole_file;

  const auto spec = specs.front();
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole_file;
  const auto first_text = spec.substr(0, dash);
  const auto last_text = spec.substr(dash + 1);

  if (first_text.empty()) {  // "-n": the last n bytes
    const auto suffix = parse_position(last_text);
    if (!suffix) return whole_file;
    if (*suffix == 0) return fail(range_not_satisfiable);
    // Returning here also keeps file_size - 1 below from wrapping round.
    if (file_size == 0) return whole_file;  // satisfiable, but there is no byte to name
    // With 1000 bytes, "-200" gives 800 to 999, and "-5000" is cut down to 0 to 999.
    return std::optional<ByteRange>(ByteRange{file_size - std::min(*suffix, file_size), file_size - 1});
  }

  const auto first = parse_position(first_text);
  if (!first) return whole_file;
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!last_text.empty()) {
    const auto given = parse_position(last_text);
    if (!given) return whole_file;
    last = *given;
  }
  // Tested before the file size, so "2000-1000" on a 1000-byte file means the whole file, not an
  // error.
  if (last < *first) return whole_file;  // syntactically invalid, so ignored
  // Every start fails on an empty file, so the subtraction below cannot wrap. With 1000 bytes,
  // "500-" gives 500 to 999, "900-5000" gives 900 to 999, and "1000-" fails.
  if (*first >= file_size) return fail(range_not_satisfiable);
  return std::optional<ByteRange>(ByteRange{*first, std::min(last, file_size - 1)});
}

std::string content_range_value(const std::optional<ByteRange>& range, std::uint64_t file_size) {
  if (!range) return "bytes */" + std::to_string(file_size);
  return "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" + std::to_string(file_size);
}

}  // namespace zv
