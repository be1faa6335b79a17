/*
 * Checks how command arguments given as JSON become typed values, and which error text comes back
 * when they do not fit. The first two tests drive decode_arg one argument at a time; the others
 * hand a whole CommandSpec to decode_args and read the results back by key. Error strings are
 * compared in full, so any change of wording, quoting or number formatting in the decoder fails
 * here.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

namespace zv::commands {
namespace {

// Unwraps the parse result without checking it, so the text passed in must be valid JSON.
json::Value obj(std::string_view text) { return json::parse_json(text).value(); }

// Returns the error for one argument named a, or "<ok>" when it decodes. The value is spliced in
// as raw JSON, so a string needs its own quotes: "1" yields {"a":1}. An empty value yields {},
// which is how a missing key is tested.
std::string reason(ArgType type, std::string_view value, bool optional = false) {
  const ArgSpec spec{"a", type, optional};
  auto r = decode_arg("cmd", spec, obj(value.empty() ? "{}" : "{\"a\":" + std::string(value) + "}"));
  return r ? "<ok>" : r.error();
}

TEST(Args, EveryTypeRejectsWithTheReadersText) {
  struct Case {
    ArgType type;
    const char* value;
    const char* reason;
  };
  // "invalid type" means the wrong kind of JSON value, while "invalid value" means an integer
  // outside the target range: 2147483648 is one past the i32 maximum. A number written as 1e3
  // counts as floating point even though it is whole. Structs may come as maps or as positional
  // arrays, and arrays that are too short or too long get different messages.
  const Case cases[] = {
      {ArgType::text, "1", "invalid type: integer `1`, expected a string"},
      {ArgType::text, "null", "invalid type: null, expected a string"},
      {ArgType::boolean, "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {ArgType::boolean, "0", "invalid type: integer `0`, expected a boolean"},
      {ArgType::f32, "\"1\"", "invalid type: string \"1\", expected f32"},
      {ArgType::f64, "[]", "invalid type: sequence, expected f64"},
      {ArgType::i32, "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {ArgType::i32, "1e3", "invalid type: floating point `1000.0`, expected i32"},
      {ArgType::u32, "-1", "invalid value: integer `-1`, expected u32"},
      {ArgType::u32, "2.5", "invalid type: floating point `2.5`, expected u32"},
      {ArgType::i64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {ArgType::u64, "-5", "invalid value: integer `-5`, expected u64"},
      {ArgType::text_list, "\"x\"", "invalid type: string \"x\", expected a sequence"},
      {ArgType::text_list, "[\"a\",2]", "invalid type: integer `2`, expected a string"},
      {ArgType::param_set_list, "{}", "invalid type: map, expected a sequence"},
      {ArgType::param_set_list, "[[\"size\"]]", "invalid length 1, expected struct ParamSet with 2 elements"},
      {ArgType::param_set_list, "[[\"size\",1,2]]", "invalid length 3, expected fewer elements in array"},
      {ArgType::param_set_list, "[{\"value\":1}]", "missing field `id`"},
      {ArgType::param_set_list, "[{\"id\":\"x\"}]", "missing field `value`"},
      {ArgType::param_set_list, "[5]", "invalid type: integer `5`, expected struct ParamSet"},
      {ArgType::sfx_metadata, "[[],[],{},{},[],{},{},{},{},1]", "invalid length 10, expected fewer elements in array"},
      {ArgType::sfx_metadata, "{\"folders\":[{\"name\":\"a\",\"color\":\"#fff\"}]}", "missing field `icon`"},
      {ArgType::sfx_metadata, "{\"folders\":[[\"a\",\"b\"]]}", "invalid length 2, expected struct CategorySettings with 4 elements"},
      {ArgType::sfx_metadata, "{\"folders\":[[\"a\",\"b\",\"c\",\"d\",\"e\"]]}", "invalid length 5, expected fewer elements in array"},
      {ArgType::sfx_metadata, "\"x\"", "invalid type: string \"x\", expected struct SfxMetadata"},
      {ArgType::start_opts, "{\"quality\":-1}", "invalid value: integer `-1`, expected u32"},
      {ArgType::start_opts, "{\"name\":5}", "invalid type: integer `5`, expected a string"},
      {ArgType::json_list, "{}", "invalid type: map, expected a sequence"},
      {ArgType::i64_list, "[1.5]", "invalid type: floating point `1.5`, expected i64"},
      {ArgType::f64_list, "[1,\"x\"]", "invalid type: string \"x\", expected f64"},
      {ArgType::u32_list, "[1,-2]", "invalid value: integer `-2`, expected u32"},
      {ArgType::text_map, "{\"a\":1}", "invalid type: integer `1`, expected a string"},
      {ArgType::text_map, "[]", "invalid type: sequence, expected a map"},
  };
  // The JSON text is streamed so a failure shows which row broke; EXPECT lets the remaining rows
  // run.
  for (const auto& c : cases) EXPECT_EQ(reason(c.type, c.value), c.reason) << c.value;
}

// Null depends on the spec: a required json argument accepts it, an optional u32 treats it as
// absent, and a required text rejects it as a wrong type in the table above.
TEST(Args, MissingRequiredAndAbsentOptional) {
  EXPECT_EQ(reason(ArgType::text, ""), "command cmd missing required key a");
  EXPECT_EQ(reason(ArgType::json, "null"), "<ok>");  // present, any value
  // For an optional argument, a payload that is not an object counts as lacking the key, so [1]
  // and 7 decode to an empty result instead of an error.
  for (const char* args : {"{}", "{\"a\":null}", "[1]", "7"}) {
    auto r = decode_arg("cmd", ArgSpec{"a", ArgType::u32, true}, obj(args));
    ASSERT_TRUE(r) << args;
    EXPECT_FALSE(r->has_value()) << args;
  }
  // The array holds the string "a", but an element is not a key, so the required argument is still
  // missing.
  auto r = decode_arg("cmd", ArgSpec{"a", ArgType::text, false}, obj("[\"a\"]"));
  EXPECT_EQ(r.error(), "command cmd missing required key a");
}

TEST(Args, AcceptedValues) {
  const ArgSpec specs[] = {{"p", ArgType::param_set_list}, {"m", ArgType::sfx_metadata}, {"o", ArgType::start_opts},
                           {"f", ArgType::f32}, {"i", ArgType::i64_list}, {"t", ArgType::text_map},
                           {"x", ArgType::u32, true}};
  const CommandSpec spec{"demo_cmd", Run::calling_thread, Inject::none, specs, Reply::nothing, false, "dispatcher"};
  // The unknown key "more" is ignored, and the second param set uses the positional form. The
  // folder array has three elements and omits the trailing cover, which is allowed, whereas two
  // elements are rejected in the table above.
  auto a = decode_args(spec, obj(R"({"p":[{"id":"size","value":3,"more":1},["pos",[1,2]]],
      "m":{"folders":[["Любимое","#f00","⭐"]],"tags":[{"name":"t","color":"#000","icon":"","cover":"a:1"}]},
      "o":{}, "f":1e39, "i":[-1,9007199254740993], "t":{"k":"v"}})"));
  ASSERT_TRUE(a) << a.error();
  const auto& params = a->get<std::vector<ParamSet>>("p");
  // Stops the test on a wrong size, since the lines below index both elements.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].id, "size");
  EXPECT_EQ(params[0].value, 3);
  EXPECT_EQ(json::to_json_text(params[1].value), "[1,2]");
  const auto& m = a->get<SfxMetadata>("m");
  EXPECT_EQ(m.folders[0].icon, "⭐");
  EXPECT_TRUE(m.folders[0].cover.empty());
  EXPECT_EQ(m.tags[0].cover, "a:1");
  EXPECT_EQ(a->get<StartOpts>("o"), StartOpts{});
  // 1e39 is beyond the largest finite float, about 3.4e38, and becomes infinity instead of an
  // error.
  EXPECT_TRUE(std::isinf(a->get<float>("f")));
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this fails if integers are ever
  // routed through floating point.
  EXPECT_EQ(a->get<std::vector<std::int64_t>>("i")[1], 9007199254740993);
  EXPECT_EQ((a->get<std::map<std::string, std::string>>("t").at("k")), "v");
  // find gives a null pointer for an absent optional argument, while get throws logic_error both
  // for a mismatched type and for an unknown key.
  EXPECT_EQ(a->find<std::uint32_t>("x"), nullptr);
  EXPECT_THROW(a->get<std::string>("f"), std::logic_error);
  EXPECT_THROW(a->get<bool>("nope"), std::logic_error);

  // Both values are bad and other required keys are missing, yet only p is reported. The prefix
  // naming the argument and command is absent from the type errors that decode_arg returns
  // directly.
  auto first_bad = decode_args(spec, obj(R"({"p":1,"m":2})"));
  EXPECT_EQ(first_bad.error(),
            "invalid args `p` for command `demo_cmd`: invalid type: integer `1`, expected a sequence");
}

TEST(Args, StartOptsFields) {
  const ArgSpec specs[] = {{"opts", ArgType::start_opts}};
  const CommandSpec spec{"linkdl_demo", Run::blocking_pool, Inject::none, specs, Reply::json, false, "linkdl"};
  // The integer 3 is accepted for the floating-point field from, and an explicit null leaves to
  // unset.
  auto a = decode_args(spec, obj(R"({"opts":{"quality":1080,"from":3,"to":null,"audio_only":true,"name":"clip"}})"));
  ASSERT_TRUE(a) << a.error();
  const auto& o = a->get<StartOpts>("opts");
  EXPECT_EQ(o.quality, 1080u);
  EXPECT_EQ(o.from, 3.0);
  EXPECT_FALSE(o.to);
  EXPECT_TRUE(o.audio_only);
  EXPECT_EQ(o.name, "clip");
}

}  // namespace
}  // namespace zv::commands
