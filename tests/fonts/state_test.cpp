/*
 * Checks how font files on disk are matched to catalogue families, and what the state command
 * reports from them. A file name becomes a display name, then sets of keys, and a family counts as
 * a system font when its own name meets one of those keys. The fixture points the scan at a
 * scratch root, so the machine's real fonts play no part. Asking for the state also retries the
 * deletions waiting in installed.json, so a call can change both the disk and the record.
 */
#include "fonts/state_scan.h"

#include <gtest/gtest.h>

#include "fonts/commands.h"
#include "fonts/download.h"
#include "tests/fonts/fonts_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::fonts::testing {
namespace {

using zv::testing::CommandHarness;

// An unordered set has no fixed order, so its keys are sorted before they are compared with a
// list.
std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
  std::vector<std::string> v(set.begin(), set.end());
  std::sort(v.begin(), v.end());
  return v;
}

TEST(FontNames, FileNamesBecomeNamesAndKeys) {
  struct Case {
    const char* file;
    const char* name;
    std::vector<std::string> word_keys;
    std::vector<std::string> joined_keys;
  };
  // "Roboto-BoldItalic" is split at the dash and where a small letter meets a capital, then loses
  // style words from the end: "roboto bold italic", "roboto bold", "roboto". "Caption" is not
  // dropped, so that file gives no plain "ptsans". "PTSans" stays one word, the bracketed part is
  // cut off, and the trailing 700 is dropped for the word keys but not for the joined ones.
  const Case cases[] = {
      {"Roboto-BoldItalic.ttf", "Roboto Bold Italic", {"roboto", "roboto bold", "roboto bold italic"},
       {"roboto", "robotobold", "robotobolditalic"}},
      {"PTSans-Regular.ttc", "PTSans Regular", {"ptsans", "ptsans regular"}, {"ptsans", "ptsansregular"}},
      {"PTSans-Caption.ttc", "PTSans Caption", {"ptsans caption"}, {"ptsanscaption"}},
      {"Inter[opsz,wght].ttf", "Inter", {"inter"}, {"inter"}},
      {"Montserrat-700.ttf", "Montserrat 700", {"montserrat", "montserrat 700"}, {"montserrat700"}},
      {"OpenSans-Regular.ttf", "Open Sans Regular", {"open sans", "open sans regular"},
       {"opensans", "opensansregular"}},
      {".hidden", ".hidden", {"hidden"}, {"hidden"}},
      {"Шрифт_Жирный.otf", "Шрифт Жирный", {"шрифт жирный"}, {"шрифтжирный"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = font_file_display_name(c.file);
    EXPECT_EQ(name, c.name);
    FontNameKeys keys;
    add_font_name_keys(keys, name);
    // The cases are const, so copies are sorted.
    auto want_words = c.word_keys, want_joined = c.joined_keys;
    std::sort(want_words.begin(), want_words.end());
    std::sort(want_joined.begin(), want_joined.end());
    EXPECT_EQ(sorted(keys.word_keys), want_words);
    EXPECT_EQ(sorted(keys.joined_keys), want_joined);
  }
}

TEST(FontNames, KeysLowerFullyAndKeepLettersDigitsSpaceAndAmpersand) {
  // The "ß" stays one letter and is not turned into "ss"; the full stop, "№" and "!" are dropped.
  EXPECT_EQ(font_name_key("Straße & Co. №5!"), "straße & co 5");
  // Spaces are neither trimmed nor merged.
  EXPECT_EQ(font_name_key("  Два  Слова "), "  два  слова ");
  // The byte 0xff cannot occur in valid UTF-8 and is dropped. The literal is in two parts because
  // "\xffb" would be read as one longer hex escape.
  EXPECT_EQ(font_name_key("a\xff" "b"), "ab");
}

// A fixture machine: system fonts two folders deep, a user font folder, and a catalogue.
class FontsStateTest : public FontsTest {
 protected:
  // Two families test which name is matched: "by-family" has a font_family that differs from its
  // name, and "blank-family" has one made only of spaces.
  FontsStateTest() {
    state_.env.system_root = root_.path();
    json::Value catalog = json::parse_json(R"({"v":"2026-11-07","families":[
      {"id":"roboto","name":"Roboto","files":[]},
      {"id":"pt-sans","name":"PT Sans","files":[]},
      {"id":"inter","name":"Inter","files":[]},
      {"id":"montserrat","name":"Montserrat","files":[]},
      {"id":"open-sans","name":"Open Sans","files":[]},
      {"id":"by-family","name":"Roboto","font_family":"Fira Code","files":[]},
      {"id":"blank-family","name":"Inter","font_family":"  ","files":[]},
      {"id":"lato","name":"Lato","files":[]},
      {"id":"mine","name":"Mine","files":[]}]})")
                             .value();
    builtin_ = json::to_json_text(catalog);
    register_fonts_commands(h_.d(), state_);
  }

  void system_font(const std::string& rel) { write_bytes(root_.path() / "usr/share/fonts" / rel, "x"); }
  json::Value state() {
    auto a = h_.call("fonts_state", json::Value::object());
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(a.ok) << a.value;
    return a.value;
  }
  void write_record(const json::Value& record) { write_bytes(fonts_folder() / "installed.json", json::to_json_text(record)); }
  json::Value record() const { return read_json(fonts_folder() / "installed.json"); }

  zv::testing::ScratchDir root_{"zv-font-root"};
  CommandHarness h_;
};

TEST_F(FontsStateTest, SystemFontsMatchTheCatalogueByWordAndJoinedKeys) {
  system_font("truetype/r/Roboto-BoldItalic.ttf");  // two folders deep
  system_font("PTSans-Caption.ttc");                       // does not make PT Sans match
  write_bytes(root_.path() / "usr/local/share/fonts/Inter[opsz,wght].ttf", "x");
  system_font("misc/Montserrat-700.ttf");
  system_font("OpenSans-Regular.ttf");
  system_font("FiraCode-Regular.ttf");
  // A font the user put in their own folder counts as a system font too, as long as the record
  // does not claim it.
  write_bytes(user_fonts() / "Lato-Light.otf", "x");

  const auto s = state();
  // The ids come in catalogue order, not in the order the files were written. "blank-family" is
  // here through its name "Inter", since a blank font_family is ignored.
  EXPECT_EQ(s["system"], json::parse_json(R"(["roboto","inter","montserrat","open-sans","by-family","blank-family","lato"])").value());
  EXPECT_EQ(s["installed"], json::Value::object());
  EXPECT_EQ(s["favs"], json::Value::array());
  EXPECT_EQ(s["dir"], user_fonts().string());
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  // The order of the keys in the reply is checked as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"installed", "system", "favs", "dir"}));

  // "PT Sans" has the word key "pt sans", which this file does not give, so the match comes from
  // the joined key "ptsans". As the second family in the catalogue it takes index 1.
  system_font("PTSans-Regular.ttc");
  EXPECT_EQ(state()["system"][1], "pt-sans");
}

TEST_F(FontsStateTest, InstalledFamiliesAreThoseWithAFileLeft) {
  write_bytes(user_fonts() / "Mine-Bold.ttf", "x");
  system_font("Lato-Regular.ttf");
  // "mine" has lost one of its two files and still counts as installed. "odd" has a path that is
  // no string, no "at" and no place in the catalogue, yet it is reported. "_note" is left out
  // despite its existing file, because keys with a leading underscore are not families.
  write_record(json::Value{
      {"mine", {{"name", "Mine"}, {"at", 17}, {"files", {{{"path", (user_fonts() / "gone.ttf").string()}}, {{"path", (user_fonts() / "Mine-Bold.ttf").string()}}}}}},
      {"lato", {{"name", "Lato"}, {"files", json::Value::array()}}},
      {"odd", {{"files", {{{"path", 5}}, {{"path", (user_fonts() / "Mine-Bold.ttf").string()}}}}}},
      {"_note", {{"files", {{{"path", (user_fonts() / "Mine-Bold.ttf").string()}}}}}},
  });
  const auto s = state();
  // "files" counts the recorded entries, not those still on disk, so "mine" has 2. A path that is
  // no string becomes "" and keeps its place, and a missing "at" becomes 0.
  const auto want = json::Value{
      {"mine", {{"at", 17}, {"files", 2}, {"paths", {(user_fonts() / "gone.ttf").string(), (user_fonts() / "Mine-Bold.ttf").string()}}}},
      {"odd", {{"at", 0}, {"files", 2}, {"paths", {"", (user_fonts() / "Mine-Bold.ttf").string()}}}},
  };
  EXPECT_EQ(s["installed"], want);
  // "lato" has no files left on record, so the system copy counts; "mine" is installed, not system.
  EXPECT_EQ(s["system"], json::parse_json(R"(["lato"])").value());
}

TEST_F(FontsStateTest, PendingDeletionsAreRetriedInsideTheUserFontFolderOnly) {
  const fs::path left = user_fonts() / "Left.ttf";
  const fs::path held = user_fonts() / "Held.ttf";
  const fs::path outside = root_.path() / "elsewhere" / "Keep.ttf";
  write_bytes(left, "x");
  write_bytes(held, "x");
  write_bytes(outside, "x");
  Undeletable lock(held);
  // The list mixes a deletable file, a number, a file already gone, a path outside the folder and
  // a locked file. Only the locked one should still be waiting afterwards.
  write_record(json::Value{{"_pending", {left.string(), 7, (user_fonts() / "gone.ttf").string(), outside.string(), held.string()}}});

  // Called for its effect on the disk and the record; the reply is not needed.
  state();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(outside)) << "a path outside the user's font folder is never deleted";
  if (lock.ok()) {
    EXPECT_EQ(record(), json::Value({{"_pending", {held.string()}}}));
  } else {
    EXPECT_FALSE(fs::exists(held));
    // Once nothing is waiting, the "_pending" key itself goes, not just its entries.
    EXPECT_EQ(record(), json::Value::object());
  }
}

TEST_F(FontsStateTest, APendingKeyThatIsNoListIsWrittenBackAsItIs) {
  write_record(json::Value{{"_pending", nullptr}, {"a", 1}});
  state();
  // The bytes are compared, so the null, the order of the keys and the two-space indent all have
  // to match.
  EXPECT_EQ(bytes_of(fonts_folder() / "installed.json"), "{\n  \"_pending\": null,\n  \"a\": 1\n}");
  write_record(json::Value{{"_pending", {(user_fonts() / "gone.ttf").string()}}});
  state();
  EXPECT_EQ(record(), json::Value::object());
}

TEST_F(FontsStateTest, FavouritesArePassedOnOnlyWhenTheyAreAList) {
  // The number and the repeated id are there to show that the state reply passes the list on
  // without tidying it.
  write_bytes(fonts_folder() / "favs.json", R"(["inter", 3, "inter"])");
  EXPECT_EQ(state()["favs"], json::parse_json(R"(["inter", 3, "inter"])").value());
  write_bytes(fonts_folder() / "favs.json", R"({"inter": true})");
  EXPECT_EQ(state()["favs"], json::Value::array());
}

TEST_F(FontsStateTest, WithoutAHomeFolderOnlyTheSystemFoldersAreScanned) {
  if (!zv::testing::can_drop_to_user_without_home()) GTEST_SKIP() << "needs root to change the user";
  // The catalogue also has "by-family", whose name is Roboto too. It must not appear in the
  // answer, because its font_family "Fira Code" is matched instead of its name.
  system_font("Roboto-Regular.ttf");
  // The child reads this folder as another user, so others need the right to list and enter it.
  fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  // The job is called directly in a child process, which alone loses its user. Without a home
  // folder it still answers, with an empty "dir" and no installed fonts or favourites, instead of
  // failing. Exit code 2 means the user could not be changed, 1 a wrong answer.
  EXPECT_EXIT(
      {
        if (!zv::testing::drop_to_user_without_home()) std::_Exit(2);
        const auto s = fonts_state_job(state_);
        const bool good = s["dir"] == "" && s["installed"].empty() && s["favs"].empty() &&
                          s["system"] == json::parse_json(R"(["roboto"])").value();
        std::_Exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv::fonts::testing
