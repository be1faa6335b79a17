/*
 * Exercises the record layer on two small structs whose schemas cover required, optional,
 * defaulted and omitted fields. Input takes two routes: from_text reads JSON text and reports
 * positions, from_value reads a parsed value and reports none. Two helpers turn each outcome into
 * a string, so tables of inputs can be compared with exact messages. Writing has the same two
 * routes, and the last test joins them in round trips.
 */
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/record.h"

namespace zv::rec {
namespace {

// The schema's default for n is 7 while the member starts at 0, so a test can tell a default
// filled in by the reader from an untouched member.
struct Inner {
  double w = 0;
  std::uint32_t n = 0;
  static const Schema<Inner>& schema() {
    static const Schema<Inner> s("Inner", required("w", &Inner::w), field("n", &Inner::n, 7u));
    return s;
  }
};

struct Sample {
  std::string name;
  std::optional<std::string> note;
  float ratio = 0;
  std::int32_t offset = 0;
  std::uint32_t width = 0;
  std::vector<std::string> tags;
  std::map<std::string, bool> flags;
  std::optional<Inner> inner;
  std::string kind;
  // The static local is built once, on the first call. The order of its entries fixes both the
  // written key order and the meaning of positions in the array form. An empty kind is left out on
  // writing and reads back as sound, so emptiness does not survive a round trip.
  static const Schema<Sample>& schema() {
    static const Schema<Sample> s("Sample",
                                  required("name", &Sample::name),
                                  field("note", &Sample::note),
                                  field("ratio", &Sample::ratio, 0.5f),
                                  field("offset", &Sample::offset),
                                  field("width", &Sample::width),
                                  field("tags", &Sample::tags),
                                  field("flags", &Sample::flags),
                                  field("inner", &Sample::inner),
                                  field("kind", &Sample::kind, "sound").omit_when_empty());
    return s;
  }
};

std::string text_error(std::string_view text) {
  auto r = from_text<Sample>(text);
  return r ? std::string("<ok>") : r.error();
}

// Bad JSON gets its own prefix, so a slip in a test text can't pass for a refusal by from_value.
std::string value_error(std::string_view text) {
  auto v = json::parse_json(text);
  if (!v) return "<bad json> " + v.error();
  auto r = from_value<Sample>(*v);
  return r ? std::string("<ok>") : r.error();
}

TEST(Record, ReadsObjectWithDefaultsAndSkipsUnknownKeys) {
  auto r = from_text<Sample>(R"({"zzz":{"deep":[1,{"x":[]}]},"name":"a","offset":-3,"tags":["x","y"]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "a");
  EXPECT_FALSE(r->note);
  EXPECT_EQ(r->ratio, 0.5f);
  EXPECT_EQ(r->offset, -3);
  EXPECT_EQ(r->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r->kind, "sound");
}

// The value of an undeclared key nests under the same limit as every other value: a record
// refuses what parse_json refuses, with the same error at the same place.
TEST(Record, SkippedValuesNestUnderTheSameDepthLimit) {
  // Both builders give the asked number of nested levels: the innermost array is empty, the
  // innermost object holds 1. With the record at level 1, 126 arrays end at level 127 and pass,
  // while 127 end at 128 and are refused. Within inner, itself level 2, 126 are already too many.
  const auto arrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const auto objects = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"a":)";
    s += "1";
    return s + std::string(levels, '}');
  };
  struct Case {
    const char* what;
    std::string text;
    bool refused;
  };
  // The record's own object is the first level.
  const Case cases[] = {
      {"arrays up to level 127", R"({"name":"a","zzz":)" + arrays(126) + "}", false},
      {"arrays to level 128", R"({"name":"a","zzz":)" + arrays(127) + "}", true},
      {"objects to level 128", R"({"zzz":)" + objects(127) + R"(,"name":"a"})", true},
      {"5,000 levels", R"({"name":"a","zzz":)" + arrays(5000) + "}", true},
      {"inside a nested record, to level 128", R"({"name":"a","inner":{"w":1,"zzz":)" + arrays(126) + "}}", true},
      {"inside a list, to level 128", R"({"name":"a","flags":{},"zzz":[)" + objects(126) + "]}", true},
  };
  for (const Case& c : cases) {
    const auto plain = json::parse_json(c.text);
    EXPECT_EQ(!plain, c.refused) << c.what;
    const std::string err = text_error(c.text);
    if (c.refused) {
      EXPECT_EQ(err.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << c.what << ": " << err;
      // A failed expectation above does not stop the test, and error() has meaning only after a
      // failed parse.
      if (!plain) {
        EXPECT_EQ(err, plain.error()) << c.what;
      }
    } else {
      EXPECT_EQ(err, "<ok>") << c.what;
    }
  }
}

TEST(Record, TextErrorsCarryPositions) {
  // A scalar of the wrong type is reported at its last character: 1.5 ends at column 24. The
  // second name key fills columns 13 to 18, so the duplicate is reported at its closing quote. A
  // map in place of a string is refused before its brace is consumed, so note gives 19, the colon.
  // An extra array element is reported where it starts, at 34.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":"a","offset":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 24"},
      {R"({"name":"a","width":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","width":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","tags":null})", "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"name":"a","tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 21"},
      {R"({"name":"a","flags":{"x":1}})", "invalid type: integer `1`, expected a boolean at line 1 column 26"},
      {R"({"name":"a","inner":"x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 23"},
      {R"({"name":"a","inner":{}})", "missing field `w` at line 1 column 22"},
      {R"({"name":"a","note":{}})", "invalid type: map, expected a string at line 1 column 19"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"\"x\\ny\"", "invalid type: string \"x\\ny\", expected struct Sample at line 1 column 6"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {R"(["a",null,0.5,0,0,[],{},null,"k","extra"])", "trailing characters at line 1 column 34"},
      {"[]", "invalid length 0, expected struct Sample with 9 elements at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, err] : cases) EXPECT_EQ(text_error(text), err) << text;
}

TEST(Record, ValueErrorsHaveNoPosition) {
  // -2147483649 is one below the i32 minimum. The ten-element array is refused by its length,
  // which a parsed value knows, whereas the text reader meets the extra element as trailing
  // characters.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `name`"},
      {R"({"name":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"name":"a","offset":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"(["a",null,0.5,0,0,[],{},null,"k","extra"])", "invalid length 10, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct Sample with 9 elements"},
      {"[1]", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [text, err] : cases) EXPECT_EQ(value_error(text), err) << text;
}

TEST(Record, DuplicateFieldOnlyWhenReadFromText) {
  const char* text = R"({"name":"a","width":1,"width":2})";
  EXPECT_EQ(text_error(text), "duplicate field `width` at line 1 column 29");
  // Parsing keeps the later of the repeated keys, so from_value sees a single width of 2 and has
  // nothing to refuse.
  auto v = json::parse_json(text);
  ASSERT_TRUE(v);
  auto r = from_value<Sample>(*v);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 2u);
}

TEST(Record, PositionalFormFillsTrailingDefaults) {
  // Elements fill fields in schema order, and the integer 2 is accepted for a float. Fields past
  // the end take their schema defaults, but an empty array still fails because the first field is
  // required.
  auto r = from_text<Sample>(R"(["a", "n", 2])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->note, "n");
  EXPECT_EQ(r->ratio, 2.0f);
  EXPECT_EQ(r->kind, "sound");
  auto inner = from_text<Inner>("[1.5]");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->n, 7u);
  EXPECT_EQ(from_text<Inner>("[]").error(), "invalid length 0, expected struct Inner with 2 elements at line 1 column 2");
}

TEST(Record, NullInFloatFieldTakesTheDefault) {
  // A null ratio takes its schema default. w is required and has none, so it gets 0 instead of an
  // error. As NaN is written as null, such a record can still be read back.
  auto r = from_text<Sample>(R"({"name":"a","ratio":null,"inner":{"w":null}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ratio, 0.5f);
  EXPECT_EQ(r->inner->w, 0.0);
}

TEST(Record, WritesEveryFieldInOrder) {
  Sample s;
  s.name = "я \"q\"";
  s.ratio = 0.3f;
  s.width = 800;
  s.flags = {{"b", true}, {"a", false}};
  s.inner = Inner{std::nan(""), 1};
  // kind is empty, so this text ends after inner, and flags come out sorted because the map orders
  // its keys. to_text prints the float as 0.3, while to_value widens it to double and shows the
  // extra digits.
  EXPECT_EQ(to_text(s),
            R"({"name":"я \"q\"","note":null,"ratio":0.3,"offset":0,"width":800,"tags":[],)"
            R"("flags":{"a":false,"b":true},"inner":{"w":null,"n":1}})");
  s.kind = "effect";
  const Value v = to_value(s);
  EXPECT_EQ(json::to_json_text(v),
            R"({"name":"я \"q\"","note":null,"ratio":0.30000001192092896,"offset":0,"width":800,"tags":[],)"
            R"("flags":{"a":false,"b":true},"inner":{"w":null,"n":1},"kind":"effect"})");
}

TEST(Record, RoundTripsThroughTextAndValue) {
  Sample s;
  s.name = "x";
  s.note = "";
  s.ratio = 0.1f;
  s.offset = -7;
  s.tags = {"b", "a"};
  s.inner = Inner{2.5, 3};
  // This must not be empty: it would be left out on writing and read back as the default.
  s.kind = "k";
  auto back = from_text<Sample>(to_text(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(to_text(*back), to_text(s));
  auto via_value = from_value<Sample>(to_value(s));
  ASSERT_TRUE(via_value) << via_value.error();
  EXPECT_EQ(via_value->ratio, 0.1f);  // widened on the way out, narrowed back on the way in
  EXPECT_EQ(to_text(*via_value), to_text(s));
}

}  // namespace
}  // namespace zv::rec
