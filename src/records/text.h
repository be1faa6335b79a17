#pragma once
// Small text helpers shared across the program: each small job on text is done here once.

#include <cstddef>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace zv {

// Without ASCII white space (space, tab, CR, LF, FF, VT) at either end.
inline std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Unicode White_Space: tab to carriage return, space, U+0085, no-break spaces, the U+2000 spaces,
// the line and paragraph separators and the ideographic space.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Without Unicode white space at either end (ill-formed bytes count as text).
std::string_view trim_unicode_space(std::string_view s);

// The first `max_characters` characters (not bytes) of a UTF-8 text.
inline std::string first_characters(std::string_view utf8, std::size_t max_characters) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (characters == max_characters) return std::string(utf8.substr(0, i));
      ++characters;
    }
  }
  return std::string(utf8);
}

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF) to `out`.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One UTF-8 sequence read from the front of a text: its code point (U+FFFD for an ill-formed
// part), how many bytes it took, and whether it was well formed.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
// The first sequence of `text` (not empty); an ill-formed part takes its maximal valid prefix, at
// least one byte, as Unicode recommends for substitution.
Utf8Char decode_utf8_front(std::string_view text);

// The bytes as UTF-8, each ill-formed part (a maximal subpart, see above) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `c` with A-Z lowered; every other byte, UTF-8 ones included, as it is.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// Whether the texts are equal when A-Z and a-z count as the same; every other byte must match.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Full Unicode lower case of UTF-8 text (root locale, final sigma included), appended to `out`;
// ill-formed bytes become U+FFFD as in utf8_lossy.
void append_unicode_lower(std::string& out, std::string_view utf8);
inline std::string unicode_lower(std::string_view utf8) {
  std::string out;
  append_unicode_lower(out, utf8);
  return out;
}

enum class HexCase { lower, upper };
// Appends two hex digits per byte; the digits are computed without a table or a branch on the
// byte, since some bytes are secrets (sign-in tokens, the device hash).
void append_hex(std::string& out, std::string_view bytes, HexCase letters = HexCase::lower);

// The value of one hex digit of either case, or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The pieces between runs of Unicode white space; no piece is empty.
std::vector<std::string_view> split_unicode_space(std::string_view utf8);

// Whether `text` ends with one of `suffixes`, compared byte by byte; false for an empty list.
bool ends_with_any(std::string_view text, std::span<const std::string_view> suffixes);

}  // namespace zv
