/*
 * Checks how the record of installed fonts is saved and loaded, and how a digest is compared. The
 * tests look at the raw bytes and at neighbouring files as well as at the loaded value, so the
 * layout, leftover temporary files and the handling of damaged text are fixed too.
 */
#include "fonts/fonts_folder.h"

#include <gtest/gtest.h>

#include "tests/fonts/fonts_fixture.h"

namespace zv::fonts::testing {
namespace {

using FontsFolder = FontsTest;

TEST_F(FontsFolder, SaveMakesTheFolderAndWritesTwoSpaceJsonThroughATemporarySibling) {
  ASSERT_FALSE(fs::exists(fonts_folder()));
  auto record = json::parse_json(R"({"roboto":{"name":"Roboto","at":5,"files":[{"path":"/f/R.ttf","reg":""}]}})").value();
  save_installed_fonts(record);
  EXPECT_EQ(bytes_of(fonts_folder() / "installed.json"),
            "{\n  \"roboto\": {\n    \"name\": \"Roboto\",\n    \"at\": 5,\n    \"files\": [\n      {\n"
            "        \"path\": \"/f/R.ttf\",\n        \"reg\": \"\"\n      }\n    ]\n  }\n}");
  EXPECT_FALSE(fs::exists(fonts_folder() / "installed.json.tmp"));
  EXPECT_EQ(load_installed_fonts(), record);
  EXPECT_EQ(fonts_json_tmp("/x/favs.json"), fs::path("/x/favs.json.tmp"));
  // The extension is replaced, not appended to: favs.json becomes favs.json.tmp, and a name
  // without one gains .json.tmp.
  EXPECT_EQ(fonts_json_tmp("/x/plain"), fs::path("/x/plain.json.tmp"));
}

TEST_F(FontsFolder, ARecordThatIsNotAnObjectLoadsEmptyAndIsKeptAsBad) {
  for (const char* text : {"[1,2]", "null", "{\"a\":", "\xff\xfe"}) {
    fs::create_directories(fonts_folder());
    // Clears the copy of the previous round, so the check below proves that this round's text was
    // moved aside.
    fs::remove(fonts_folder() / "installed.json.bad");
    ASSERT_TRUE(files::write_file(fonts_folder() / "installed.json", text));
    EXPECT_EQ(load_installed_fonts(), json::Value::object()) << text;
    EXPECT_EQ(bytes_of(fonts_folder() / "installed.json.bad"), text);
    EXPECT_FALSE(fs::exists(fonts_folder() / "installed.json")) << text;
  }
  // With no record at all, loading gives an empty object and must not create the folder.
  fs::remove_all(fonts_folder());
  EXPECT_EQ(load_installed_fonts(), json::Value::object());
  EXPECT_FALSE(fs::exists(fonts_folder()));
}

TEST(VerifySha256, AcceptsEitherCaseAndAnEmptyDigestOnly) {
  const std::string bytes = "font bytes";
  const std::string digest = sha256_hex(bytes);
  ASSERT_EQ(digest.size(), 64u);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Digests of 63 and 65 characters rule out a comparison of prefixes only.
  struct Case {
    std::string expected;
    bool ok;
  } cases[] = {{digest, true}, {upper, true}, {"", true}, {digest.substr(0, 63), false},
               {digest + "0", false}, {sha256_hex("other"), false}};
  for (const auto& c : cases) {
    const auto r = verify_sha256(bytes, c.expected);
    EXPECT_EQ(r.ok(), c.ok) << c.expected;
    if (!r) {
      EXPECT_EQ(r.error(), "bad_sha");
    }
  }
}

}  // namespace
}  // namespace zv::fonts::testing
