#include "records/files.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace zv::files {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  zv::testing::TempHome home_;
  fs::path p(const char* name) const { return home_.path() / name; }
};

TEST_F(FilesTest, WriteReadRenameRemove) {
  ASSERT_TRUE(write_file(p("a"), "one"));
  ASSERT_TRUE(write_file(p("a"), "longer text"));
  ASSERT_TRUE(write_file(p("a"), "two"));  // truncates
  EXPECT_EQ(read_file(p("a")).value(), "two");
  ASSERT_TRUE(write_file(p("b"), "old"));
  ASSERT_TRUE(rename_file(p("a"), p("b")));  // replaces
  EXPECT_EQ(read_file(p("b")).value(), "two");
  EXPECT_FALSE(fs::exists(p("a")));
  ASSERT_TRUE(remove_file(p("b")));
  EXPECT_FALSE(fs::exists(p("b")));
}

TEST_F(FilesTest, ErrorsAreTheSystemsOwn) {
  EXPECT_EQ(read_file(p("missing")).error(), "No such file or directory (os error 2)");
  fs::create_directory(p("dir"));
  const Status st = remove_file(p("dir"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(p("dir")));
  EXPECT_FALSE(write_file(p("dir"), "x"));
}

TEST_F(FilesTest, AtomicWriteLeavesOldFileOnFailureAndNoTemporary) {
  ASSERT_TRUE(write_file(p("store.json"), "old"));
  fs::create_directory(p("store.json.tmp"));  // the sibling cannot be written
  EXPECT_FALSE(write_file_atomic(p("store.json"), "new"));
  EXPECT_EQ(read_file(p("store.json")).value(), "old");
  fs::remove(p("store.json.tmp"));
  ASSERT_TRUE(write_file_atomic(p("store.json"), "new"));
  EXPECT_EQ(read_file(p("store.json")).value(), "new");
  EXPECT_FALSE(fs::exists(p("store.json.tmp")));
}

TEST_F(FilesTest, OwnerOnlyMode) {
  ::umask(022);
  ASSERT_TRUE(write_file(p("shared"), "x"));
  ASSERT_TRUE(write_file_atomic(p("secret"), "x", FileMode::owner_only));
  struct stat st {};
  ASSERT_EQ(::stat(p("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(p("secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace zv::files
