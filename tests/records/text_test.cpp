#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records/text.h"

namespace zv {
namespace {

TEST(Utf8Lossy, ReplacesEachIllFormedPartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"/home/u/клип.wav", "/home/u/клип.wav"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong: two bad bytes
      {"\xE2\x82", "\xEF\xBF\xBD"},                            // cut-off sequence: one part
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xF0\x9F\x98" "A", "\xEF\xBF\xBD" "A"},                // three bytes of a four-byte one
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // lone continuation bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},        // NUL is a character like any other
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
}

TEST(Utf8Lossy, DecodesOneSequenceFromTheFront) {
  struct Case {
    std::string text;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"жx", U'ж', 2, true},
      {"\xE2\x82\xAC", U'€', 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xE0\x80\x80", 0xFFFD, 1, false},  // overlong: the second byte is out of range
      {"\xE2\x82", 0xFFFD, 2, false},      // cut off: the valid prefix is one part
      {"\xC1\xBF", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Char got = decode_utf8_front(c.text);
    EXPECT_EQ(got.code_point, c.code_point) << c.text;
    EXPECT_EQ(got.length, c.length) << c.text;
    EXPECT_EQ(got.valid, c.valid) << c.text;
  }
}

TEST(AsciiCase, LowersOnlyAsciiLetters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Alt+Q", "alt+q"},
      {"AZaz09", "azaz09"},
      {"@[`{", "@[`{"},  // the neighbours of both letter ranges
      {"ЁЛКА É", "ЁЛКА É"},
      {"\xC3\x89", "\xC3\x89"},
      {"", ""},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(ascii_lower(text), lower) << text;
  static_assert(ascii_lower('Q') == 'q' && ascii_lower('q') == 'q' && ascii_lower('\xC0') == '\xC0');
}

TEST(AsciiCase, ComparesWithoutAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Alt+Q", "alt+q", true},
      {"Alt+Q", "Alt+Q ", false},
      {"Alt+Ё", "Alt+ё", false},  // only ASCII letters fold
      {"BYTES", "bytes", true},
      {"@", "`", false},
      {"[", "{", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(UnicodeLower, FullMappingWithAnAsciiShortcut) {
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/A/SFX/Boom.WAV", "/users/a/sfx/boom.wav"},
      {"/Музыка/ЗВУКИ Ё", "/музыка/звуки ё"},
      {"ΟΔΟΣ", "οδος"},                 // final sigma
      {"ΣΑΣ.wav", "σασ.wav"},           // a sigma before "." is not final
      {"İstanbul", "i\u0307stanbul"},   // full mapping: one letter becomes two
      {"\u01c5", "\u01c6"},             // title-case digraph
      {"\u1e9e", "\u00df"},             // capital sharp s
      {"A\xff" "B", "a\uFFFDb"},        // bad bytes as utf8_lossy makes them
      {"X\xe2\x82", "x\uFFFD"},
      {"", ""},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(unicode_lower(text), lower) << text;
  std::string out = "kept ";
  append_unicode_lower(out, "ЁЖ");
  append_unicode_lower(out, " AB");
  EXPECT_EQ(out, "kept ёж ab");
}

TEST(Hex, TwoDigitsPerByteInEitherCase) {
  const std::string bytes("\x00\x09\x0a\x0f\x10\x7f\x80\xa5\xff", 9);
  std::string lower, upper;
  append_hex(lower, bytes);
  append_hex(upper, bytes, HexCase::upper);
  EXPECT_EQ(lower, "00090a0f107f80a5ff");
  EXPECT_EQ(upper, "00090A0F107F80A5FF");
  // Every byte against the C library's formatting.
  for (int b = 0; b < 256; ++b) {
    char expected_lower[3], expected_upper[3];
    std::snprintf(expected_lower, sizeof expected_lower, "%02x", b);
    std::snprintf(expected_upper, sizeof expected_upper, "%02X", b);
    const std::string one(1, static_cast<char>(b));
    std::string got = "%";
    append_hex(got, one);
    EXPECT_EQ(got, std::string("%") + expected_lower) << b;
    got.clear();
    append_hex(got, one, HexCase::upper);
    EXPECT_EQ(got, expected_upper) << b;
  }
}

TEST(Hex, DigitValues) {
  const std::pair<char, int> cases[] = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
      {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\xff', -1},
  };
  for (const auto& [c, value] : cases) EXPECT_EQ(hex_digit_value(c), value) << c;
  static_assert(hex_digit_value('e') == 14);  // usable where the device key is checked at build time
}

TEST(UnicodeSpace, TrimsWhiteSpaceCharactersAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {" \t\r\n\v\f a b \t", "a b"},
      {"\u00a0\u2003\u3000текст\u2028\u205f\u0085", "текст"},
      {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // U+200B is no white space
      {"\u00a0\u00a0", ""},
      {"", ""},
      {"\xff \x80", "\xff \x80"},  // ill-formed bytes are text
      {" \xe2\x80", "\xe2\x80"},    // a cut sequence at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
  for (const char32_t c : {U'\u1680', U'\u2000', U'\u200a', U'\u2029', U'\u202f'}) EXPECT_TRUE(is_unicode_space(c));
  for (const char32_t c : {U'\u200b', U'\u2060', U'\ufeff', U'a', U'\u00ad'}) EXPECT_FALSE(is_unicode_space(c));
}

}  // namespace
}  // namespace zv
