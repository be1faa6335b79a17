/*
 * Decodes, repairs, trims, splits and lower-cases text that may hold broken UTF-8. The lossy copy,
 * the trim and the split advance by the length decode_utf8_front returns, which is at least 1 even
 * for a bad part, so their loops end. The views that the trim and the split return point into the
 * caller's text and must not outlive it.
 */
#include "records/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "records/json.h"

namespace zv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// Reads byte 0 unchecked, so the text must not be empty. The lead byte gives the number of bytes
// to follow and its own low bits; each later byte adds six. E2 82 AC starts with value 2, becomes
// 0x82, then 0x20AC, with length 3.
Utf8Char decode_utf8_front(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t needed = 0;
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
    // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms, and F5 to FF
    // would pass U+10FFFF.
    return {kReplacement, 1, false};
  }

  for (std::size_t i = 1; i <= needed; ++i) {
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    // The offending byte is not consumed, since it may start the next character: E2 82 41 returns
    // length 2, and the next call reads 41 as "A". The size test must come first to keep byte(i)
    // inside the text.
    if (i >= text.size() || byte(i) < low || byte(i) > high) return {kReplacement, i, false};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, needed + 1, true};
}

std::string utf8_lossy(std::string_view bytes) {
  // Nearly every text is valid already (paths walked by the hundred thousand among them).
  if (json::is_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  while (!bytes.empty()) {
    const Utf8Char c = decode_utf8_front(bytes);
    if (c.valid) out.append(bytes.substr(0, c.length));
    else append_utf8(out, kReplacement);
    bytes.remove_prefix(c.length);
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view s) {
  // The size stands for "no text seen yet". `end` moves past each character that is not a space,
  // so inner spaces stay: " a b " gives first 1 and end 4, hence "a b".
  std::size_t first = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char c = decode_utf8_front(s.substr(i));
    if (!c.valid || !is_unicode_white_space(c.code_point)) {
      if (first == s.size()) first = i;
      end = i + c.length;
    }
    i += c.length;
  }
  return first == s.size() ? std::string_view() : s.substr(first, end - first);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

void append_unicode_lower(std::string& out, std::string_view utf8) {
  // ASCII text lower-cases the same under the full mapping, and needs no round trip through UTF-16;
  // most names and paths are ASCII.
  if (is_ascii(utf8)) {
    for (const char c : utf8) out += ascii_lower(c);
    return;
  }
  // ICU substitutes U+FFFD per maximal ill-formed subpart, as utf8_lossy does.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the result independent of the user's settings; Turkish rules, for
  // instance, would turn "I" into a dotless i.
  text.toLower(icu::Locale::getRoot());
  text.toUTF8String(out);  // appends
}

void append_hex(std::string& out, std::string_view bytes, HexCase letters) {
  // A nibble n above 9 makes (9 - n) negative, so the shift gives all ones and adds the distance
  // from the digits to the letters.
  const int to_letters = letters == HexCase::lower ? 'a' - 10 - '0' : 'A' - 10 - '0';
  // For lower case to_letters is 39: n = 11 gives 48 + 11 + 39 = 98, "b", while n = 7 masks the 39
  // away and gives "7".
  const auto digit = [to_letters](int n) { return static_cast<char>('0' + n + (((9 - n) >> 8) & to_letters)); };
  out.reserve(out.size() + 2 * bytes.size());
  for (const char c : bytes) {
    const int b = static_cast<unsigned char>(c);
    out += digit(b >> 4);
    out += digit(b & 0x0F);
  }
}

std::vector<std::string_view> split_unicode_space(std::string_view utf8) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Char c = decode_utf8_front(utf8.substr(i));
    if (c.valid && is_unicode_white_space(c.code_point)) {
      // `i` equals `start` at a leading space or after another space, so no empty piece is stored.
      if (i > start) pieces.push_back(utf8.substr(start, i - start));
      start = i + c.length;
    }
    i += c.length;
  }
  if (utf8.size() > start) pieces.push_back(utf8.substr(start));
  return pieces;
}

bool ends_with_any(std::string_view text, std::span<const std::string_view> suffixes) {
  for (const std::string_view suffix : suffixes)
    if (text.ends_with(suffix)) return true;
  return false;
}

}  // namespace zv
