/*
 * Checks the parts of the file dialog that need no open window: building name patterns, reading
 * options from the page's JSON, and choosing where a dialog starts. The folder test uses real
 * directories, since the answer of DialogFolders::start depends on which folders still exist when
 * it is called. It records all choices first, then removes two folders, and only then asks for the
 * start of each case.
 */
#include <gtest/gtest.h>

#include "platform/gtk/file_dialog.h"

#include <filesystem>
#include <ostream>

#include "tests/support/scratch_dir.h"

namespace zv::platform::gtk {

// GoogleTest finds this printer by argument-dependent lookup, which would not see it inside the
// unnamed namespace below.
void PrintTo(const DialogStart& s, std::ostream* os) { *os << "{" << s.folder << ", " << s.selected << "}"; }

namespace {

TEST(ExtensionPattern, MatchesAnyLetterCase) {
  // A letter becomes a bracket set of both its cases, while digits and dots stay plain. A lone
  // star remains a wildcard, but inside an extension it is bracketed so that it matches only a
  // literal star.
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

  // A null title counts as no title, and flags that are absent read as false.
  const auto defaults = dialog_options_from_json(*json::parse_json(R"({"title":null,"filters":[]})"));
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->directory);
  EXPECT_FALSE(defaults->multiple);
  EXPECT_TRUE(defaults->title.empty());
  // Null in place of the whole object is accepted too, unlike the array among the malformed cases
  // below.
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

// Each dialog opens where the last choice of its purpose was made, else at home.
TEST(DialogFolders, StartWhereTheLastChoiceOfThePurposeWas) {
  zv::testing::ScratchDir dir;
  const std::string root = dir.path().string();
  for (const char* folder : {"home", "sounds/pack1", "sounds/pack2", "sounds/old", "gone-later"}) {
    std::filesystem::create_directories(dir.path() / folder);
  }
  const std::string home = root + "/home";
  // The two helpers differ only in their flags, so one title can stand for two purposes, as the
  // case with the same title needs.
  const auto folders = [](std::string title) { return DialogOptions{true, true, std::move(title), {}}; };
  const auto files = [](std::string title) { return DialogOptions{false, false, std::move(title), {}}; };
  const auto path = [&](const char* rest) { return json::Value(root + "/" + rest); };

  struct Case {
    const char* what;
    DialogOptions options;  // the dialog opened after the choices below
    DialogStart start;
  };
  DialogFolders remembered;
  // Of several chosen folders the first one counts: pack1, not pack2, is expected as the
  // selection.
  remembered.remember(folders("Добавить папку"), json::Value::array({path("sounds/pack1"), path("sounds/pack2")}));
  remembered.remember(files("Обложка"), path("sounds/pack2/cover.png"));  // files need not exist
  remembered.remember(files("Звуки"), path("gone-later/a.wav"));
  remembered.remember(folders("Экспорт"), path("sounds/old"));
  remembered.remember(folders("Пустой ответ"), json::Value::array());
  remembered.remember(files("Отменён"), path("sounds/x.wav"));
  remembered.remember(files("Отменён"), nullptr);  // a cancel keeps the last choice
  // This has to follow the remember() calls: the choice was valid when made, and start() must
  // notice that its folder has gone and fall back to home.
  std::filesystem::remove_all(dir.path() / "gone-later");
  std::filesystem::remove_all(dir.path() / "sounds/old");  // its parent stays
  // A chosen folder is looked up in two steps. For the export case the parent, sounds, still
  // exists and is used, but sounds/old does not, so nothing is selected.
  const Case cases[] = {
      {"a folder: its parent, the folder selected", folders("Добавить папку"), {root + "/sounds", root + "/sounds/pack1"}},
      {"a file: its folder", files("Обложка"), {root + "/sounds/pack2", ""}},
      {"another purpose with the same title", files("Добавить папку"), {home, ""}},
      {"a title never used", folders("Папка"), {home, ""}},
      {"a folder that is gone", files("Звуки"), {home, ""}},
      {"a chosen folder that is gone", folders("Экспорт"), {root + "/sounds", ""}},
      {"an empty list", folders("Пустой ответ"), {home, ""}},
      {"a cancel after a choice", files("Отменён"), {root + "/sounds", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remembered.start(c.options, home), c.start) << c.what;
  }
}

}  // namespace
}  // namespace zv::platform::gtk
