/*
 * Checks how the interface language is kept as a short word in a file named ui_lang. Reading is
 * strict: exactly "en" gives English, and the other contents tried, a missing file or a folder of
 * that name give Russian. Storing is checked through that reader and through the file itself.
 */
#include "app/ui_language.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "records/files.h"
#include "tests/support/scratch_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

TEST(UiLanguage, EnglishOnlyWhenTheFileSaysSo) {
  struct Case {
    const char* what;
    const char* contents;  // null: no file
    UiLanguage language;
  };
  const Case cases[] = {
      {"no file", nullptr, UiLanguage::russian},
      {"en", "en", UiLanguage::english},
      {"ru", "ru", UiLanguage::russian},
      {"another case", "EN", UiLanguage::russian},
      {"a line feed after it", "en\n", UiLanguage::russian},
      {"empty", "", UiLanguage::russian},
      {"longer than a word may be", "en                    ", UiLanguage::russian},
  };
  for (const auto& c : cases) {
    zv::testing::ScratchDir dir;
    // A null leaves the file out, whereas an empty string creates an empty file; both must read as
    // Russian.
    if (c.contents) {
      ASSERT_TRUE(files::write_file(dir.path() / "ui_lang", c.contents));
    }
    EXPECT_EQ(stored_ui_language(dir.path()), c.language) << c.what;
  }
  zv::testing::ScratchDir dir;
  fs::create_directory(dir.path() / "ui_lang");  // not a regular file
  EXPECT_EQ(stored_ui_language(dir.path()), UiLanguage::russian);
}

TEST(UiLanguage, StoredOnlyWhenItChanges) {
  zv::testing::ScratchDir dir;
  const fs::path file = dir.path() / "ui_lang";
  store_ui_language(dir.path(), UiLanguage::russian);
  EXPECT_FALSE(fs::exists(file));  // no file already reads as Russian
  store_ui_language(dir.path(), UiLanguage::english);
  EXPECT_EQ(stored_ui_language(dir.path()), UiLanguage::english);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir.path() / "ui_lang.tmp"));
  store_ui_language(dir.path(), UiLanguage::russian);
  // Going back to Russian rewrites the file instead of removing it.
  EXPECT_EQ(zv::testing::read_text(file), "ru");
}

}  // namespace
}  // namespace zv
