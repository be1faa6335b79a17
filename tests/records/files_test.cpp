#include "records/files.h"
#include "records/file_moves.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/in_child.h"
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

// What the program keeps is read only when it is a regular file within its bound; anything else
// answers at once. Run in a child: a reader that opened the FIFO would wait for a writer, one
// that read the device would never stop.
TEST_F(FilesTest, ReadRegularFileRefusesWhatIsNoStoreAtOnce) {
  ASSERT_TRUE(write_file(p("ten"), "0123456789"));
  fs::create_symlink(p("ten"), p("link to ten"));
  ASSERT_EQ(::mkfifo(p("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", p("zero"));
  fs::create_directory(p("folder"));
  struct Case {
    const char* name;
    std::uint64_t max_bytes;
    std::string answer;
  };
  const Case cases[] = {
      {"ten", 10, "0123456789"},
      {"link to ten", 10, "0123456789"},
      {"ten", 9, "error: larger than 9 bytes"},
      {"fifo", 1 << 20, "error: not a regular file"},
      {"zero", 1 << 20, "error: not a regular file"},
      {"folder", 1 << 20, "error: not a regular file"},
      {"missing", 1 << 20, "error: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    const auto run = zv::testing::run_in_child([&] {
      auto text = read_regular_file(p(c.name), c.max_bytes);
      return text ? *text : "error: " + text.error();
    });
    EXPECT_TRUE(run.finished) << c.name << ": " << run.ending;
    EXPECT_EQ(run.text, c.answer) << c.name;
  }
}

// Folders made for the program's data are the owner's only whatever the umask; existing ones are
// left alone unless they are to be narrowed.
TEST_F(FilesTest, PrivateFoldersWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    const fs::path base = home_.path() / ("mask" + std::to_string(mask));
    fs::create_directories(base / "open");
    fs::permissions(base / "open", fs::perms(0755));
    const auto run = zv::testing::run_in_child([&] {
      std::string out;
      out += create_private_folders(base / "new" / "deeper") ? "made " : "failed ";
      out += create_private_folders(base / "open" / "inner") ? "made " : "failed ";
      out += make_private_folder(base / "open") ? "narrowed" : "failed";
      return out;
    }, mask);
    EXPECT_EQ(run.text, "made made narrowed") << "umask " << mask << ", " << run.ending;
    for (const char* folder : {"new", "new/deeper", "open/inner", "open"}) {
      EXPECT_EQ(fs::status(base / folder).permissions(), fs::perms(0700)) << folder << ", umask " << mask;
    }
  }
  ASSERT_TRUE(write_file(p("file"), "x"));
  EXPECT_EQ(create_private_folders(p("file") / "sub").error(), "Not a directory (os error 20)");
}

// Neither the no-replace rename nor the exclusive copy writes over a target, and the failure for
// a target that exists is told from every other one.
TEST_F(FilesTest, MovesAndCopiesTellATakenTargetFromOtherFailures) {
  ASSERT_TRUE(write_file(p("taken"), "old"));
  ASSERT_EQ(::mkfifo(p("fifo").c_str(), 0600), 0);
  const auto run = zv::testing::run_in_child([&] {
    std::string out;
    const auto outcome = [&](const Status& st) {
      out += st ? "done" : is_exists_error(st) ? "exists" : "failed: " + st.error();
      out += "; ";
    };
    (void)write_file(p("a"), "a");
    outcome(rename_no_replace(p("a"), p("taken")));
    outcome(copy_file_exclusive(p("a"), p("taken")));
    outcome(rename_no_replace(p("missing"), p("b")));
    outcome(copy_file_exclusive(p("missing"), p("b")));
    outcome(copy_file_exclusive(p("fifo"), p("b")));  // refused, not waited on
    fs::permissions(p("a"), fs::perms(0754));
    outcome(copy_file_exclusive(p("a"), p("copy")));  // the source's mode whatever the umask
    outcome(rename_no_replace(p("a"), p("moved")));
    return out;
  }, /*umask=*/077);
  EXPECT_EQ(run.text,
            "exists; exists; failed: No such file or directory (os error 2); "
            "failed: No such file or directory (os error 2); failed: Invalid argument (os error 22); done; done; ")
      << run.ending;
  EXPECT_EQ(read_file(p("taken")).value(), "old");
  EXPECT_FALSE(fs::exists(p("b")));
  EXPECT_EQ(read_file(p("copy")).value(), "a");
  EXPECT_EQ(fs::status(p("copy")).permissions(), fs::perms(0754));
  EXPECT_EQ(read_file(p("moved")).value(), "a");
  EXPECT_FALSE(fs::exists(p("a")));
  EXPECT_FALSE(is_exists_error(Status{}));
}

}  // namespace
}  // namespace zv::files
