/*
 * Checks reading and writing of a metadata record of folders, tags, associations, covers and given
 * names. parse_sfx_metadata reads stored text and reports positions; sfx_metadata_from_value reads
 * an already parsed value and reports none. The record is written as indented text or as a value,
 * and both leave out empty covers and empty name maps. Several tests feed written text back in and
 * expect an equal record, so reader and writer have to change together.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/sfx_metadata.h"

namespace zv {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// These seven keys are written even when empty. names and kind_names are missing because they are
// left out when empty, and the text ends without a line break.
constexpr std::string_view kEmptyText =
    "{\n"
    "  \"folders\": [],\n"
    "  \"tags\": [],\n"
    "  \"folder_associations\": {},\n"
    "  \"tag_associations\": {},\n"
    "  \"kind_hidden\": [],\n"
    "  \"kind_overrides\": {},\n"
    "  \"disk_covers\": {}\n"
    "}";

TEST(SfxMetadata, EmptyObjectReadsEmptyAndWritesAllSevenKeys) {
  auto m = parse_sfx_metadata(" {} \n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, SfxMetadata{});
  EXPECT_EQ(sfx_metadata_to_text(*m), kEmptyText);
  EXPECT_EQ(json::to_json_text(sfx_metadata_to_value(*m)),
            R"({"folders":[],"tags":[],"folder_associations":{},"tag_associations":{},)"
            R"("kind_hidden":[],"kind_overrides":{},"disk_covers":{}})");
}

TEST(SfxMetadata, StoredTextLayoutAndEmptyCoversLeftOut) {
  // The folder has no cover, which reads as an empty string and is left out again; the tag has
  // one, written after icon. In this raw string the two backslashes are one JSON escape, so the
  // key in memory has a single backslash, and the ordinary literal below needs four.
  auto m = parse_sfx_metadata(R"({
    "folders": [{"name": "Удары", "color": "#fff", "icon": "📁"}],
    "tags": [{"name": "жёсткий", "color": "#4fffa3", "icon": "", "cover": "ic:star:#112233"}],
    "folder_associations": {"sfx/boom.wav": ["Удары"]},
    "tag_associations": {"sfx/boom.wav": ["жёсткий", "x"]},
    "kind_hidden": ["hit", "pop"],
    "kind_overrides": {"sfx/boom.wav": "none"},
    "disk_covers": {"c:\\sfx": "img:0a1b.jpg"},
    "names": {"sfx/boom.wav": "Бум"}
  })");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->folders, (std::vector<CategorySettings>{{"Удары", "#fff", "📁", ""}}));
  EXPECT_EQ(m->tags[0].cover, "ic:star:#112233");
  EXPECT_EQ(m->kind_overrides.at("sfx/boom.wav"), "none");
  EXPECT_EQ(sfx_metadata_to_text(*m),
            "{\n"
            "  \"folders\": [\n"
            "    {\n"
            "      \"name\": \"Удары\",\n"
            "      \"color\": \"#fff\",\n"
            "      \"icon\": \"📁\"\n"
            "    }\n"
            "  ],\n"
            "  \"tags\": [\n"
            "    {\n"
            "      \"name\": \"жёсткий\",\n"
            "      \"color\": \"#4fffa3\",\n"
            "      \"icon\": \"\",\n"
            "      \"cover\": \"ic:star:#112233\"\n"
            "    }\n"
            "  ],\n"
            "  \"folder_associations\": {\n"
            "    \"sfx/boom.wav\": [\n"
            "      \"Удары\"\n"
            "    ]\n"
            "  },\n"
            "  \"tag_associations\": {\n"
            "    \"sfx/boom.wav\": [\n"
            "      \"жёсткий\",\n"
            "      \"x\"\n"
            "    ]\n"
            "  },\n"
            "  \"kind_hidden\": [\n"
            "    \"hit\",\n"
            "    \"pop\"\n"
            "  ],\n"
            "  \"kind_overrides\": {\n"
            "    \"sfx/boom.wav\": \"none\"\n"
            "  },\n"
            "  \"disk_covers\": {\n"
            "    \"c:\\\\sfx\": \"img:0a1b.jpg\"\n"
            "  },\n"
            "  \"names\": {\n"
            "    \"sfx/boom.wav\": \"Бум\"\n"
            "  }\n"
            "}");
  // The given names are kept; reading the written text again gives the same record.
  auto back = parse_sfx_metadata(sfx_metadata_to_text(*m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *m);
  EXPECT_EQ(json::to_json_text(sfx_metadata_to_value(*m)["folders"]), R"([{"name":"Удары","color":"#fff","icon":"📁"}])");
}

TEST(SfxMetadata, RefusedTexts) {
  struct Case {
    std::string_view text;
    std::string_view error_start;
  };
  // A repeated field is refused at the top and inside an entry. cover may be missing but not null.
  // The record has nine fields, so the tenth array element counts as trailing. For the invalid
  // byte 0xff the expected start is empty, which any message satisfies, so there the check for a
  // position does the work.
  const Case cases[] = {
      {R"({"tags":[],"tags":[]})", "duplicate field `tags`"},
      {R"({"folders":[{"name":"a","color":"#fff","icon":"x","name":"b"}]})", "duplicate field `name`"},
      {R"({"folders":[{"name":"a","color":"#fff","icon":"","cover":null}]})", "invalid type: null, expected a string"},
      {R"({"folders":[{"name":"a","color":"#fff"}]})", "missing field `icon`"},
      {R"({"tags":[["a","b"]]})", "invalid length 2, expected struct CategorySettings with 4 elements"},
      {R"({"tags":["a"]})", "invalid type: string \"a\", expected struct CategorySettings"},
      {R"({"kind_overrides":{"k":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"kind_hidden":"hit"})", "invalid type: string \"hit\""},
      {R"("x")", "invalid type: string \"x\", expected struct SfxMetadata"},
      {R"([[],[],{},{},[],{},{},{},{},1])", "trailing characters"},
      {R"({} x)", "trailing characters"},
      {"{\"kind_hidden\":[\"\xff\"]}", ""},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto m = parse_sfx_metadata(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_THAT(m.error(), StartsWith(std::string(c.error_start))) << c.text;
    EXPECT_THAT(m.error(), HasSubstr(" at line ")) << c.text;
  }
}

TEST(SfxMetadata, MapsKeepTheLaterOfARepeatedKey) {
  // Repeated keys are refused for record fields but not within a map. The later value replaces the
  // earlier one whole: k ends as b and c, without a.
  auto m = parse_sfx_metadata(R"({"folder_associations":{"k":["a"],"k":["b","c"]},"disk_covers":{"d":"a:1","d":"a:2"}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->folder_associations.at("k"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(m->disk_covers.at("d"), "a:2");
}

TEST(SfxMetadata, ArrayForms) {
  // The outer array fills folders and tags, the first two fields, and leaves the others empty.
  // Entries may be objects or arrays. Three elements are enough for an entry, as cover is
  // optional: t gets an empty one and u gets a:3. Five are too many.
  auto m = parse_sfx_metadata(R"([[{"name":"a","color":"#fff","icon":"📁"}],[["t","#000",""],["u","#000","","a:3"]]])");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->folders.size(), 1u);
  EXPECT_EQ(m->tags, (std::vector<CategorySettings>{{"t", "#000", "", ""}, {"u", "#000", "", "a:3"}}));
  EXPECT_TRUE(m->folder_associations.empty() && m->tag_associations.empty() && m->kind_hidden.empty() &&
              m->kind_overrides.empty() && m->disk_covers.empty());
  EXPECT_FALSE(parse_sfx_metadata(R"({"tags":[["a","b","c","d","e"]]})"));
}

TEST(SfxMetadata, FromTheCommandArgument) {
  struct Case {
    std::string_view json;
    std::string_view error;  // empty: accepted
  };
  // Messages carry no position on this route, so they are compared whole. Two or nine elements are
  // accepted for the nine fields; ten are refused by length, not as trailing characters.
  const Case cases[] = {
      {R"({"folders":[{"name":"a","color":"#fff","icon":"x","cover":""}],"names":{"k":"n"}})", ""},
      {R"([[],[]])", ""},
      {R"([[],[],{},{},[],{},{},{},{}])", ""},
      {R"([[],[],{},{},[],{},{},{},{},{}])", "invalid length 10, expected fewer elements in array"},
      {R"({"folders":[{"name":"a","color":"#fff"}]})", "missing field `icon`"},
      {R"({"tags":[["a"]]})", "invalid length 1, expected struct CategorySettings with 4 elements"},
      {R"({"kind_overrides":{"k":1}})", "invalid type: integer `1`, expected a string"},
      {R"(null)", "invalid type: null, expected struct SfxMetadata"},
  };
  for (const auto& c : cases) {
    auto v = json::parse_json(c.json);
    ASSERT_TRUE(v) << c.json;
    auto m = sfx_metadata_from_value(*v);
    if (c.error.empty()) {
      // The macro evaluates the streamed part only when the check fails, so error() is not called
      // on an accepted record.
      EXPECT_TRUE(m) << c.json << ": " << m.error();
    } else {
      ASSERT_FALSE(m) << c.json;
      EXPECT_EQ(m.error(), c.error) << c.json;
    }
  }
  // An empty cover given outright is accepted and dropped on writing, just like a missing one. The
  // literal is valid JSON, so the parse result is dereferenced directly.
  auto m = sfx_metadata_from_value(*json::parse_json(R"({"folders":[{"name":"a","color":"#fff","icon":"x","cover":""}]})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(json::to_json_text(sfx_metadata_to_value(*m)["folders"]), R"([{"name":"a","color":"#fff","icon":"x"}])");
}

TEST(SfxMetadata, GivenNamesAreKeptAndLeftOutWhenThereAreNone) {
  auto m = sfx_metadata_from_value(*json::parse_json(R"({"names":{"sfx/82.wav":"Дверь хлопает"}})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->names.at("sfx/82.wav"), "Дверь хлопает");
  auto stored = parse_sfx_metadata(sfx_metadata_to_text(*m));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, *m);
  EXPECT_EQ(json::to_json_text(sfx_metadata_to_value(*m)["names"]), R"({"sfx/82.wav":"Дверь хлопает"})");
  // An empty map leaves no key at all, rather than an empty object as the seven fixed keys do.
  EXPECT_FALSE(sfx_metadata_to_value(SfxMetadata{}).contains("names"));
  EXPECT_FALSE(sfx_metadata_from_value(*json::parse_json(R"({"names":{"k":1}})")));
}

TEST(SfxMetadata, KindLabelsAreKeptAndLeftOutWhenThereAreNone) {
  auto m = sfx_metadata_from_value(*json::parse_json(R"({"kind_hidden":["pop"],"kind_names":{"hit":"Бам"}})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->kind_names.at("hit"), "Бам");
  // The labels came in as a value and now pass through text, so the text reader and writer must
  // both know the key or the records would differ.
  auto stored = parse_sfx_metadata(sfx_metadata_to_text(*m));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, *m);
  EXPECT_FALSE(sfx_metadata_to_value(SfxMetadata{}).contains("kind_names"));
  // A label must be a single string; a list holding one is refused.
  EXPECT_FALSE(sfx_metadata_from_value(*json::parse_json(R"({"kind_names":{"hit":["x"]}})")));
}

TEST(SfxMetadata, FileOfASection) {
  EXPECT_EQ(sfx_metadata_file_name("music"), "music_data.json");
  // The match is exact: Music with a capital and the empty name get the same file as sfx.
  for (std::string_view other : {"sfx", "", "Music", "footage"}) EXPECT_EQ(sfx_metadata_file_name(other), "sfx_data_v2.json");
}

}  // namespace
}  // namespace zv
