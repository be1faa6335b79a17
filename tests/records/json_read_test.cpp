/*
 * Fixes the behaviour of the JSON reader: which texts it refuses, the exact message and position
 * it reports, and what kind of value each number becomes. Most tests use small inputs written in
 * place; the last one runs a folder of conformance files through the reader that takes raw bytes.
 * Error texts matter to callers as they stand, so the table compares them in full, position
 * included.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "records/files.h"
#include "records/json.h"

namespace zv::json {
namespace {

// An accepted text gives "<ok>", which equals no expected message, so a case that should fail but
// parses shows up as a plain mismatch.
std::string error_of(std::string_view text) {
  auto r = parse_json(text);
  return r ? std::string("<ok>") : r.error();
}

struct ErrorCase {
  std::string input;
  std::string error;
};

TEST(JsonRead, ReportsErrorsWithTheirPositions) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"{} \n x", "trailing characters at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"// c\n{}", "expected value at line 1 column 1"},
      {"\f{}", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1]\n]", "trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.error) << "input: " << c.input;
}

// Only space, tab, carriage return and line feed count as white space; the form feed in the table
// above is refused.
TEST(JsonRead, AcceptsSurroundingWhiteSpaceOnly) {
  ASSERT_TRUE(parse_json(" \t\r\n{\"a\":1} \n"));
  ASSERT_TRUE(parse_json("{} \n"));
}

// Arrays and objects share the limit. The error falls on the opening bracket that goes too deep,
// so 128 of them fail at column 128 before a closing one is seen.
TEST(JsonRead, NestsAtMost127Deep) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(ok));
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "{\"a\":";
    s += "1";
    for (int i = 0; i < 128; ++i) s += "}";
    return s;
  }();
  // A match at position 0 makes this a prefix check, leaving the position out.
  EXPECT_EQ(error_of(objects).rfind("recursion limit exceeded", 0), 0u);
}

TEST(JsonRead, KeepsNumberKindsApart) {
  // A whole number without a minus sign is unsigned, one with it is signed, and a fraction, an
  // exponent or a value beyond 64 bits makes a float. 18446744073709551615 is the largest unsigned
  // value, so the next number up turns into a float instead of failing. Too small is no error
  // either: 1e-400 becomes 0.0, while 1e400 in the table above is refused.
  auto v = parse_json(R"([0, 5, -5, 5.0, 1e2, -0, 18446744073709551615, 18446744073709551616,
                          -9223372036854775808, -9223372036854775809, 1e-400])");
  ASSERT_TRUE(v) << v.error();
  const auto& a = *v;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[1].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::uint64_t>(), 5u);
  // is_number_integer is also true for unsigned values, so the second half is what shows that this
  // one is signed.
  EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
  EXPECT_EQ(a[2].get<std::int64_t>(), -5);
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_EQ(a[4].get<double>(), 100.0);
  EXPECT_TRUE(a[5].is_number_float());  // "-0" is the float -0.0
  // The sign has to be asked for, because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(a[5].get<double>()));
  EXPECT_TRUE(a[6].is_number_unsigned());
  EXPECT_EQ(a[6].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE(a[7].is_number_float());
  EXPECT_EQ(a[7].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(a[8].is_number_integer());
  EXPECT_EQ(a[8].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(a[9].is_number_float());
  EXPECT_EQ(a[10].get<double>(), 0.0);
}

TEST(JsonRead, RepeatedKeyKeepsFirstPlaceAndLaterValue) {
  auto v = parse_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_json_text(*v), R"({"a":3,"b":2})");

  // Past the size where objects index their keys.
  std::string big = "{";
  // The comma after k39 leaves room for two repeats, so 42 members are read and 40 remain. k3 and
  // k39 take the later values.
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k3\":\"again\",\"k39\":null}";
  auto b = parse_json(big);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 40u);
  EXPECT_EQ((*b)["k3"], "again");
  EXPECT_TRUE((*b)["k39"].is_null());
  const auto& members = b->get_ref<const Object&>();
  // Walks the members by position to show that k3 still stands fourth after its value was
  // replaced.
  EXPECT_EQ(members.begin()->first, "k0");
  EXPECT_EQ((members.begin() + 3)->first, "k3");
}

TEST(JsonRead, DecodesEscapesAndSurrogatePairs) {
  auto v = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u044f", "\ud83d\ude00", "я"])");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*v)[1], "A\xC3\xA9\xD1\x8F");
  EXPECT_EQ((*v)[2], "\xF0\x9F\x98\x80");
  EXPECT_EQ((*v)[3], "я");
}

TEST(JsonRead, BytesMustHoldUtf8Strings) {
  EXPECT_TRUE(parse_json_bytes("\"\xD1\x8F\""));
  auto bad = parse_json_bytes("[\"\xFF\"]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("invalid unicode code point", 0), 0u);
  EXPECT_FALSE(parse_json_bytes("\"\xED\xA0\x80\""));  // an encoded surrogate
  EXPECT_FALSE(parse_json_bytes("\"\xC0\xAF\""));      // an overlong slash
}

TEST(JsonRead, ObjectFormRequiresAnObject) {
  EXPECT_TRUE(parse_json_object("{}"));
  // Valid JSON of another kind is refused here too, not only text that does not parse.
  EXPECT_FALSE(parse_json_object("[]"));
  EXPECT_FALSE(parse_json_object("x"));
}

TEST(JsonRead, ConformanceSuite) {
  const std::filesystem::path dir = std::filesystem::path(ZV_TESTDATA_DIR) / "jsontestsuite" / "test_parsing";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The first letter of the file name is the verdict: y must be accepted and n must be refused.
    // Files with any other letter are left out.
    if (name[0] != 'y' && name[0] != 'n') continue;
    auto bytes = files::read_file(entry.path());
    ASSERT_TRUE(bytes) << name;
    auto v = parse_json_bytes(*bytes);
    if (name[0] == 'y') {
      EXPECT_TRUE(v) << name << ": " << (v ? "" : v.error());
    } else {
      EXPECT_FALSE(v) << name << " was accepted";
    }
    ++checked;
  }
  // Without a lower bound, a folder that is empty or only partly there would pass with nothing
  // checked.
  EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace zv::json
