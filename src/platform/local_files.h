#pragma once
// Local files shown by the pages (sounds, posters, previews, renders) through the window shell's
// file scheme, zv-file://local/<percent-encoded absolute path>: which files it may serve, the URL
// the page library makes of a path, the way back, and byte ranges for media seeking.
//
// Any file on the machine may be served when the name of the file it finally resolves to ends in
// one of the media, image or font extensions (wav mp3 ogg flac m4a aac aif aiff opus wma mp4 mov
// m4v webm jpg jpeg png webp gif bmp ttf otf woff2, any letter case); nothing else.
//
// Threads: any; pure functions apart from the file-system look-ups of local_file_from_url_path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.h"

namespace zv {

inline constexpr std::string_view local_file_url_prefix = "zv-file://local";

// Error texts of local_file_from_url_path, so the shell can pick a status without parsing.
namespace local_file_errors {
inline constexpr std::string_view bad_url = "bad file URL";                // 400
inline constexpr std::string_view not_absolute = "not an absolute path";   // 400
inline constexpr std::string_view not_found = "file not found";            // 404
inline constexpr std::string_view not_allowed = "file type not allowed";   // 403
}  // namespace local_file_errors

// The bytes a URL path's percent-encoding stands for; none for a broken escape or a NUL byte.
std::optional<std::string> url_percent_decode(std::string_view text);

// True when the last component of `path` ends in "." and one of the allowed extensions.
bool is_allowed_local_file_name(std::string_view path);

// The file-scheme URL of a path: the prefix, then the path's bytes with everything but letters,
// digits, "-", ".", "_", "~" and "/" percent-encoded. A relative path is taken from the current
// folder first, since the URL can only carry an absolute one.
std::string local_file_url(const std::filesystem::path& absolute);

// The file a request's URL path names ("/home/u/a%20b.wav"): percent-decoded, required to be
// absolute, resolved through every symbolic link and ".." to an existing regular file, and
// checked against the extension rule both as asked for and as resolved. Errors: the texts above.
Result<std::filesystem::path> local_file_from_url_path(std::string_view url_path);

// One range of bytes of a file, both ends included.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

inline constexpr std::string_view range_not_satisfiable = "range not satisfiable";  // 416

// The range a Range header asks for within a file of `file_size` bytes. None (send the whole file)
// for an empty header, another unit, several ranges, or a header that breaks the syntax (which
// the HTTP rules say to ignore). The error range_not_satisfiable when the range starts at or
// beyond the end, or is a suffix of zero bytes. An end past the file is cut to the file.
Result<std::optional<ByteRange>> parse_range_header(std::string_view header, std::uint64_t file_size);

// The Content-Range value: "bytes 0-99/1000", or "bytes */1000" without a range (for a 416).
std::string content_range_value(const std::optional<ByteRange>& range, std::uint64_t file_size);

}  // namespace zv
