/*
 * Fixes the text the JSON writer produces, since stored files and replies depend on it character
 * by character. Numbers get the most attention: they must be as short as possible, still read back
 * to the same value, and show that they are floating point. The rest covers string escapes, the
 * compact and the indented layout, and the small helpers that build values.
 */
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "records/json.h"

namespace zv::json {
namespace {

TEST(JsonWrite, Float64InShortestFormWithPointZero) {
  // Plain digits are used from 0.00001 up to 1e15; 1e-6 and 1e16 already switch to an exponent.
  // Plain whole numbers get ".0" so that they read back as floats, and the exponent form needs
  // none.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {1336.0, "1336.0"},
      {0.3, "0.3"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789012.5, "123456789012.5"},
      {0.001234, "0.001234"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {1e300, "1e300"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(format_f64(v), text);
}

TEST(JsonWrite, Float32KeepsItsOwnShortestForm) {
  // Formatting as float gives "0.1" for 0.1f, where the same value widened to double gives
  // 0.10000000149011612 in the table above. The exponent also starts sooner, at 1e13.
  const std::pair<float, const char*> cases[] = {
      {0.3f, "0.3"}, {0.5f, "0.5"}, {0.1f, "0.1"}, {1.0f, "1.0"},
      {1e12f, "1000000000000.0"}, {1e13f, "1e13"}, {16777216.0f, "16777216.0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(format_f32(v), text);
}

TEST(JsonWrite, NonFiniteFloatsBecomeNull) {
  std::string out;
  append_f64(out, std::nan(""));
  out += ',';
  append_f64(out, std::numeric_limits<double>::infinity());
  out += ',';
  append_f32(out, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(out, "null,null,null");
  EXPECT_TRUE(json_f64(std::nan("")).is_null());
  EXPECT_EQ(to_json_text(json_f64(2.0)), "2.0");
}

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControls) {
  std::string out;
  // The 18 is the length in bytes: 7 up to the d, 5 controls with short escapes, 3 more single
  // bytes, a space and 2 for the last letter. The slash and 0x7f must pass unchanged.
  append_json_string(out, std::string("a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f я", 18));
  EXPECT_EQ(out, "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f я\"");
}

TEST(JsonWrite, CompactKeepsOrderAndNumberKinds) {
  auto v = parse_json(R"({ "z" : [1, -2, 3.5, true, null], "a" : {"x": "y"} })");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_json_text(*v), R"({"z":[1,-2,3.5,true,null],"a":{"x":"y"}})");
  Value w = Value::object();
  w["b"] = 1;
  w["a"] = 2;
  w["b"] = 3;  // an existing key keeps its place
  EXPECT_EQ(to_json_text(w), R"({"b":3,"a":2})");
}

TEST(JsonWrite, PrettyLayout) {
  Value one = Value::object();
  // An empty list stays on one line as "[]" even inside an indented object.
  one["k"] = Value::array();
  EXPECT_EQ(to_pretty_json(one), "{\n  \"k\": []\n}");
  EXPECT_EQ(to_pretty_json(Value::object()), "{}");
  EXPECT_EQ(to_pretty_json(Value::array()), "[]");
  auto v = parse_json(R"({"a":[1,{"b":null}],"c":{}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_pretty_json(*v),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": {}\n"
            "}");
}

TEST(JsonWrite, DurationsCache) {
  EXPECT_EQ(durations_json(std::map<std::string, DurationEntry>{}), "{}");
  // The map sorts by key, so "b" is written first although it is listed second. A duration that is
  // not a number becomes null and the entry keeps its three places.
  std::map<std::string, DurationEntry> m{
      {"c:\\a.wav", {10, 1700000000, 1.5}},
      {"b", {1, 2, std::nan("")}},
  };
  EXPECT_EQ(durations_json(m), R"({"b":[1,2,null],"c:\\a.wav":[10,1700000000,1.5]})");
}

TEST(JsonWrite, Builders) {
  EXPECT_TRUE(json_opt_string(std::nullopt).is_null());
  // An empty string is a value and stays "", unlike a missing one, which is null.
  EXPECT_EQ(to_json_text(json_opt_string(std::string())), "\"\"");
  EXPECT_EQ(to_json_text(strings_to_json({"b", "a"})), R"(["b","a"])");
  Object m;
  m.emplace("z", 1);
  m.emplace("a", Value::array({1, 2}));
  EXPECT_EQ(to_json_text(map_to_json(m)), R"({"z":1,"a":[1,2]})");
}

TEST(JsonWrite, RoundTripsParsedNumbers) {
  // Includes the largest magnitude and the smallest normal double. The comparison below is exact,
  // so losing a single bit fails.
  for (const char* text : {"0.1", "1e-7", "123.456", "-1.7976931348623157e308", "2.2250738585072014e-308"}) {
    auto v = parse_json(text);
    ASSERT_TRUE(v);
    auto back = parse_json(to_json_text(*v));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get<double>(), v->get<double>()) << text;
  }
}

}  // namespace
}  // namespace zv::json
