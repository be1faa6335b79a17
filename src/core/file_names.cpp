#include "core/file_names.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "records/text.h"

namespace zv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr size_t kMaxNameChars = 120;

struct Decoded {
  char32_t code_point;  // kReplacement for a bad sequence
  size_t length;        // bytes consumed
  bool valid;
};

// Decodes one UTF-8 sequence at the front of `text` (not empty). A bad sequence consumes its
// maximal valid prefix (at least one byte), the substitution Unicode recommends, so each bad part
// turns into exactly one U+FFFD.
Decoded decode_one(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  size_t needed = 0;
  char32_t value = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;   // no overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }

  for (size_t i = 1; i <= needed; ++i) {
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    if (i >= text.size() || byte(i) < low || byte(i) > high) return {kReplacement, i, false};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, needed + 1, true};
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Decoded d = decode_one(bytes);
    if (d.valid) {
      out.append(bytes.substr(0, d.length));
    } else {
      append_utf8(out, kReplacement);
    }
    bytes.remove_prefix(d.length);
  }
  return out;
}

namespace {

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
    const Decoded d = decode_one(rest);
    // Names come to us as UTF-8; bytes that are not valid UTF-8 cannot be counted or shown
    // faithfully, so such a name is refused rather than guessed at.
    if (!d.valid) return false;
    if (is_control(d.code_point) || is_reserved(d.code_point)) return false;
    if (++char_count > kMaxNameChars) return false;
    last = d.code_point;
    rest.remove_prefix(d.length);
  }
  return last != U' ' && last != U'.';
}

std::string library_path_key(const std::filesystem::path& path) {
  const std::string text = to_utf8_lossy(path.native());
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string key;
  unicode.toUTF8String(key);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::optional<std::chrono::nanoseconds> file_modified_time(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const int64_t seconds = info.st_mtim.tv_sec;
  const int64_t nanoseconds = info.st_mtim.tv_nsec;
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (seconds < 0 || seconds > kMaxSeconds) return std::nullopt;
  return std::chrono::nanoseconds(seconds * 1'000'000'000 + nanoseconds);
}

}  // namespace zv
