/*
 * Checks and cleans texts meant as file names, compares paths as text, and reads modification
 * times. The name check and the cleaning walk the text one decoded character at a time with the
 * same control and reserved tests. The path functions work on the text alone; only
 * file_modified_time asks the file system.
 */
#include "core/file_names.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "records/text.h"

namespace zv {
namespace {

constexpr size_t kMaxNameChars = 120;

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

bool is_reserved(char32_t c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t char_count = 0;
  char32_t last = 0;
  for (std::string_view rest = name; !rest.empty();) {
    const Utf8Char d = decode_utf8_front(rest);
    // Names come to us as UTF-8; bytes that are not valid UTF-8 cannot be counted or shown
    // faithfully, so such a name is refused rather than guessed at.
    if (!d.valid) return false;
    if (is_control(d.code_point) || is_reserved(d.code_point)) return false;
    // The limit counts characters, not bytes: 120 two-byte letters pass with 240 bytes, and a
    // 121st character fails.
    if (++char_count > kMaxNameChars) return false;
    last = d.code_point;
    rest.remove_prefix(d.length);
  }
  return last != U' ' && last != U'.';
}

// Neither the length nor a trailing full stop is changed, so a result such as "a." or "" is still
// refused by is_safe_file_name.
std::string sanitize_file_name(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::string mapped;
  mapped.reserve(valid.size());
  for (std::string_view rest = valid; !rest.empty();) {
    const Utf8Char d = decode_utf8_front(rest);
    if (is_control(d.code_point) || is_reserved(d.code_point)) {
      // A space keeps the neighbours apart: "a:b?" becomes "a b " here and "a b" after the join
      // below.
      mapped += ' ';
    } else {
      mapped.append(rest.substr(0, d.length));
    }
    rest.remove_prefix(d.length);
  }
  std::string out;
  for (const std::string_view piece : split_unicode_space(mapped)) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  }
  return out;
}

std::string library_path_key(const std::filesystem::path& path) {
  std::string key = unicode_lower(utf8_lossy(path.native()));
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

bool has_parent_segment(std::string_view path, char separator) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(separator, start);
    if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool path_is_inside(std::string_view path, std::string_view folder, char separator) {
  // This also keeps the index folder.size() within the path on the next line.
  if (folder.size() >= path.size()) return false;
  // "/a/bc" begins with "/a/b" but has "c" where the separator must stand. The folder must
  // therefore come without a trailing separator.
  if (path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != separator) return false;
  return !has_parent_segment(path, separator);
}

std::optional<std::chrono::nanoseconds> file_modified_time(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const int64_t seconds = info.st_mtim.tv_sec;
  const int64_t nanoseconds = info.st_mtim.tv_nsec;
  // The quotient is 9223372036; taking one off leaves room for the nanoseconds added to the
  // product below.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (seconds < 0 || seconds > kMaxSeconds) return std::nullopt;
  return std::chrono::nanoseconds(seconds * 1'000'000'000 + nanoseconds);
}

}  // namespace zv
