/*
 * Saves and loads folder and tag metadata in scratch directories and compares both the resulting
 * structures and the exact bytes on disk. A load looks for the section's own file first, and the
 * sound section then falls back to migrating an older file and finally to the built-in start. The
 * early tests call the store directly with the structure built by sample(), while the last two go
 * through the command layer, where a section name picks the file. Loading leaves the disk as it
 * was, so what a later load returns depends on which saves came before it.
 */
#include "library/metadata_store.h"

#include <gtest/gtest.h>

#include "records/files.h"
#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_text;
using zv::testing::ScratchDir;

// Compared with the whole captured output, so the newline counts and nothing else may be printed
// during a migrating load.
constexpr const char* kMigrationLine = "Migrating old SFX categories to Folders...\n";

// Covers both sides of the optional fields: the folder has an icon but no cover, the tag a cover
// but no icon. tag_associations and kind_overrides stay empty so that the saved text shows how
// empty sections are written.
SfxMetadata sample() {
  SfxMetadata m;
  m.folders.push_back({"Избранное", "#ffffff", "\u2B50", ""});
  m.tags.push_back({"Удары", "#ff4f4f", "", "1700000000000.jpg"});
  m.folder_associations["boom.wav"] = {"Избранное"};
  m.kind_hidden = {"music"};
  m.disk_covers["/a"] = "x.jpg";
  return m;
}

// Pins the file byte for byte: two-space indentation, non-ASCII text written raw rather than
// escaped, and no newline at the end. An empty cover drops its key, as in the folder, while an
// empty icon is still written, as in the tag.
TEST(Metadata, SavedInTheIndentedForm) {
  ScratchDir dir;
  ASSERT_TRUE(save_sfx_metadata(dir.path(), false, sample()));
  EXPECT_EQ(read_text(dir.path() / "sfx_data_v2.json"),
            "{\n"
            "  \"folders\": [\n"
            "    {\n"
            "      \"name\": \"Избранное\",\n"
            "      \"color\": \"#ffffff\",\n"
            "      \"icon\": \"⭐\"\n"
            "    }\n"
            "  ],\n"
            "  \"tags\": [\n"
            "    {\n"
            "      \"name\": \"Удары\",\n"
            "      \"color\": \"#ff4f4f\",\n"
            "      \"icon\": \"\",\n"
            "      \"cover\": \"1700000000000.jpg\"\n"
            "    }\n"
            "  ],\n"
            "  \"folder_associations\": {\n"
            "    \"boom.wav\": [\n"
            "      \"Избранное\"\n"
            "    ]\n"
            "  },\n"
            "  \"tag_associations\": {},\n"
            "  \"kind_hidden\": [\n"
            "    \"music\"\n"
            "  ],\n"
            "  \"kind_overrides\": {},\n"
            "  \"disk_covers\": {\n"
            "    \"/a\": \"x.jpg\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(load_sfx_metadata(dir.path(), false), sample()) << "an empty cover reads back empty";
  // The save goes through this temporary sibling, which must be gone once the save has succeeded.
  EXPECT_FALSE(fs::exists(dir.path() / "sfx_data_v2.json.tmp"));
}

TEST(Metadata, SectionsHaveTheirOwnFiles) {
  ScratchDir dir;
  EXPECT_EQ(load_sfx_metadata(dir.path(), true), SfxMetadata{}) << "music starts empty";
  // With neither a current nor an old file present, the sound section falls back to the built-in
  // start, unlike music.
  EXPECT_EQ(load_sfx_metadata(dir.path(), false), builtin_sfx_metadata());
  ASSERT_TRUE(save_sfx_metadata(dir.path(), true, sample()));
  EXPECT_TRUE(fs::exists(dir.path() / "music_data.json"));
  // Saving music must not create the sound file, or the sound section would stop using its
  // built-in start.
  EXPECT_FALSE(fs::exists(dir.path() / "sfx_data_v2.json"));
  EXPECT_EQ(load_sfx_metadata(dir.path(), true), sample());
  EXPECT_TRUE(is_music_section(std::string("music")));
  EXPECT_FALSE(is_music_section(std::string("Music")));
  EXPECT_FALSE(is_music_section(std::nullopt));
}

TEST(Metadata, BuiltInStart) {
  const SfxMetadata m = builtin_sfx_metadata();
  EXPECT_EQ(m.folders, (std::vector<CategorySettings>{{"Избранное", "#ffffff", "⭐", ""}}));
  EXPECT_EQ(m.tags, (std::vector<CategorySettings>{{"Удары", "#ff4f4f", "", ""}, {"Свуши", "#4fffa3", "", ""}}));
  EXPECT_TRUE(m.folder_associations.empty() && m.tag_associations.empty() && m.kind_hidden.empty() &&
              m.kind_overrides.empty() && m.disk_covers.empty());
}

// Old categories become folders and the old associations become folder_associations. Nothing
// records that a migration took place except the new file itself, so it repeats until a save
// creates that file.
TEST(Metadata, MigrationPrintedOnEveryLoadUntilSaved) {
  ScratchDir dir;
  const std::string old_text =
      R"({"categories":[{"name":"Old","color":"#000","icon":"x","cover":"c.jpg"}],"associations":{"a.wav":["Old"]}})";
  ASSERT_TRUE(files::write_file(dir.path() / "sfx_tags.json", old_text));
  SfxMetadata migrated;
  migrated.folders = {{"Old", "#000", "x", "c.jpg"}};
  migrated.folder_associations["a.wav"] = {"Old"};
  // The second pass would print nothing if the first load had stored its result.
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_sfx_metadata(dir.path(), false), migrated);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kMigrationLine);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "sfx_data_v2.json")) << "loading writes nothing";
  ASSERT_TRUE(save_sfx_metadata(dir.path(), false, migrated));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_sfx_metadata(dir.path(), false), migrated);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_text(dir.path() / "sfx_tags.json"), old_text) << "never changed";

  // An unusable old file still prints, then gives the built-in start.
  ScratchDir other;
  // This text has no "associations" key, which is enough to make the old file unusable even though
  // it is valid JSON.
  ASSERT_TRUE(files::write_file(other.path() / "sfx_tags.json", R"({"categories":[]})"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_sfx_metadata(other.path(), false), builtin_sfx_metadata());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kMigrationLine);
}

// The existence of the new file decides the path, not its content: a broken one gives empty
// metadata, never the built-in start or a migration.
TEST(Metadata, MalformedFilesGiveEmptyMetadata) {
  // One fault discards the whole file. In the fourth text the "kind_hidden" list is well formed,
  // yet its "a" is not kept because of the text after the closing brace.
  const char* malformed[] = {
      R"({"folders":[{"name":"A","color":"#fff"}]})",           // a folder without icon
      R"({"folders":[],"folders":[]})",                        // a repeated key
      R"({"tags":{}})",                                        // wrong form
      R"({"kind_hidden":["a"]} trailing)",
      "",
  };
  for (const char* text : malformed) {
    ScratchDir dir;
    ASSERT_TRUE(files::write_file(dir.path() / "sfx_data_v2.json", text));
    // A complete old file lies beside the broken one, so falling through to migration would show
    // up as printed output.
    ASSERT_TRUE(files::write_file(dir.path() / "sfx_tags.json", R"({"categories":[],"associations":{}})"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_sfx_metadata(dir.path(), false), SfxMetadata{}) << text;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no migration once the file exists";
    ASSERT_TRUE(files::write_file(dir.path() / "music_data.json", text));
    EXPECT_EQ(load_sfx_metadata(dir.path(), true), SfxMetadata{}) << text;
  }
  // Unknown keys are ignored, missing ones are empty, the array form of a folder is accepted.
  ScratchDir dir;
  // The array form gives name, color and icon in that order. B's icon is empty but present, which
  // is accepted, whereas a missing icon is not.
  ASSERT_TRUE(files::write_file(dir.path() / "sfx_data_v2.json",
                                R"({"extra":1,"folders":[["A","#fff","i"],{"name":"B","color":"c","icon":""}]})"));
  SfxMetadata want;
  want.folders = {{"A", "#fff", "i", ""}, {"B", "c", "", ""}};
  EXPECT_EQ(load_sfx_metadata(dir.path(), false), want);
}

TEST(Metadata, KillDuringSaveKeepsAWholeFile) {
  ScratchDir dir;
  SfxMetadata versions[2];
  for (int v = 0; v < 2; ++v) {
    // 3000 keys of just over 3000 characters make each file about 9 MB, so a write lasts long
    // enough to be interrupted midway. The two versions differ in one digit per entry and have
    // equal length, so a mixture could be told apart by content but not by size.
    for (int i = 0; i < 3000; ++i) {
      versions[v].folder_associations[std::string(3000, 's') + std::to_string(i)] = {"folder " + std::to_string(v)};
    }
  }
  ASSERT_TRUE(save_sfx_metadata(dir.path(), false, versions[0]));
  const fs::path file = dir.path() / "sfx_data_v2.json";
  // The first text comes from the disk and the second from metadata_text, so the comparison also
  // relies on a save writing exactly what metadata_text returns.
  const std::string texts[2] = {read_text(file), metadata_text(versions[1])};
  testing::expect_whole_after_kills(
      file, [&](int i) { (void)save_sfx_metadata(dir.path(), false, versions[i % 2]); },
      [&](int v) { return texts[v]; });
}

class MetadataCommands : public testing::LibraryCommands {};

TEST_F(MetadataCommands, LoadAndSaveBySection) {
  const json::Value builtin = ok_value("load_sfx_metadata");
  // Without a section argument the command reads the sound metadata. The dump is compared as text,
  // so the key order matters, and the empty covers must be absent here too.
  EXPECT_EQ(builtin.dump(),
            R"({"folders":[{"name":"Избранное","color":"#ffffff","icon":"⭐"}],)"
            R"("tags":[{"name":"Удары","color":"#ff4f4f","icon":""},{"name":"Свуши","color":"#4fffa3","icon":""}],)"
            R"("folder_associations":{},"tag_associations":{},"kind_hidden":[],"kind_overrides":{},"disk_covers":{}})");
  // Only "folders" is given, because a save accepts data whose other sections are missing.
  const json::Value data = {{"folders", json::Value::array({{{"name", "F"}, {"color", "c"}, {"icon", "i"}, {"cover", ""}}})}};
  EXPECT_EQ(ok_value("save_sfx_metadata", {{"data", data}, {"section", "music"}}), nullptr);
  EXPECT_EQ(ok_value("load_sfx_metadata", {{"section", "music"}})["folders"].dump(),
            R"([{"name":"F","color":"c","icon":"i"}])");
  EXPECT_EQ(ok_value("save_sfx_metadata", {{"data", data}, {"section", "Music"}}), nullptr);
  EXPECT_TRUE(fs::exists(data_dir() / "sfx_data_v2.json")) << "only the exact text music selects music";
  EXPECT_FALSE(call("save_sfx_metadata", {{"data", {{"folders", {{{"name", "F"}}}}}}}).ok)
      << "a folder without color and icon is an argument error";
}

TEST_F(MetadataCommands, SaveFailureAnswersTheFileSystemText) {
  // The inner directory keeps the sibling non-empty, so it can be neither opened as a file nor
  // removed by a plain delete.
  fs::create_directories(data_dir() / "sfx_data_v2.json.tmp" / "x");  // the temporary sibling cannot be made
  // An empty object is valid data, so the error has to come from the write and not from the
  // argument check.
  const std::string text = error_text("save_sfx_metadata", {{"data", json::Value::object()}});
  EXPECT_NE(text.find("os error"), std::string::npos) << text;
}

}  // namespace
}  // namespace zv::library
