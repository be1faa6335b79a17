#include <gtest/gtest.h>

#include "platform/gtk/file_dialog.h"

namespace zv::platform::gtk {
namespace {

TEST(ExtensionPattern, MatchesAnyLetterCase) {
  EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_pattern("WAV"), "*.[wW][aA][vV]");
  EXPECT_EQ(extension_pattern("*"), "*");
  EXPECT_EQ(extension_pattern("a*b"), "*.[aA][*][bB]");
  EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
}

TEST(DialogOptions, ReadsThePageOptions) {
  const auto o = dialog_options_from_json(*json::parse_json(
      R"({"directory":false,"multiple":true,"title":"Звуки","filters":[{"name":"Аудио","extensions":["wav","mp3"]}]})"));
  ASSERT_TRUE(o) << o.error();
  EXPECT_FALSE(o->directory);
  EXPECT_TRUE(o->multiple);
  EXPECT_EQ(o->title, "Звуки");
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].name, "Аудио");
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"wav", "mp3"}));

  const auto defaults = dialog_options_from_json(*json::parse_json(R"({"title":null,"filters":[]})"));
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->directory);
  EXPECT_FALSE(defaults->multiple);
  EXPECT_TRUE(defaults->title.empty());
  EXPECT_TRUE(dialog_options_from_json(nullptr));
}

TEST(DialogOptions, RefusesMalformedOptions) {
  const char* cases[][2] = {
      {R"({"directory":"yes"})", "directory must be a boolean"},
      {R"({"title":5})", "title must be a string"},
      {R"({"filters":{}})", "filters must be an array"},
      {R"({"filters":[{"name":"x"}]})", "each filter needs an extensions array"},
      {R"({"filters":[{"name":"x","extensions":[1]}]})", "extensions must be strings"},
      {"[1]", "dialog options must be an object"},
  };
  for (const auto& [text, message] : cases) {
    const auto o = dialog_options_from_json(*json::parse_json(text));
    ASSERT_FALSE(o) << text;
    EXPECT_EQ(o.error(), message) << text;
  }
}

}  // namespace
}  // namespace zv::platform::gtk
