/*
 * Checks the rules for names and paths: which file names are accepted, how free text is turned
 * into one, how a path becomes a key for comparing, when a path lies inside a folder, and how a
 * modification time is read. Most tests walk a table of inputs and expected results, so a new rule
 * usually means a new row. The time tests work on real files in a TempHome and set their times
 * through set_mtime first.
 */
#include "core/file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;
using zv::testing::TempHome;

// Counts pieces, not bytes: repeat("я", 120) gives 240 bytes, since that letter takes two bytes in
// UTF-8.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct NameCase {
  std::string name;
  bool safe;
  // Printed on failure in place of the name, which may hold a NUL or broken UTF-8.
  const char* why;
};

TEST(IsSafeFileName, FollowsTheNameRules) {
  using namespace std::string_literals;
  // The length limit counts characters, not bytes: 120 four-byte characters (480 bytes) pass,
  // while 121 ASCII letters fail. The s suffix on the NUL row matters, because a plain literal
  // would end at the NUL and become "a", a valid name.
  const std::vector<NameCase> cases = {
      {"a", true, "plain"},
      {"", false, "empty"},
      {".", false, "dot"},
      {"..", false, "dot dot"},
      {"...", false, "ends in a full stop"},
      {"a.", false, "ends in a full stop"},
      {"name ", false, "ends in a space"},
      {" a", true, "leading space"},
      {".hidden", true, "leading full stop"},
      {"a:b", false, "colon"},
      {"a\tb", false, "tab"},
      {"a\nb", false, "line feed"},
      {"a\0b"s, false, "NUL"},
      {"a\x1f", false, "U+001F"},
      {"a\x7f", false, "DEL"},
      {"a\u0085b", false, "U+0085 (C1 control)"},
      {"a\u009f", false, "U+009F (C1 control)"},
      {"a\u00a0b", true, "U+00A0 is not a control"},
      {"a\\b", false, "backslash"},
      {"a/b", false, "slash"},
      {"a*b", false, "star"},
      {"a?b", false, "question mark"},
      {"a\"b", false, "double quote"},
      {"a<b", false, "less than"},
      {"a>b", false, "greater than"},
      {"a|b", false, "bar"},
      {"Звуковой эффект.wav", true, "Cyrillic with extension"},
      {repeat("я", 120), true, "120 Cyrillic letters (240 bytes)"},
      {repeat("я", 121), false, "121 Cyrillic letters"},
      {repeat("a", 120), true, "120 ASCII letters"},
      {repeat("a", 121), false, "121 ASCII letters"},
      {repeat("\U0001F3B5", 120), true, "120 four-byte characters"},
      {repeat("\U0001F3B5", 121), false, "121 four-byte characters"},
      {"a\xff", false, "invalid byte"},
      {"a\xc3", false, "truncated sequence"},
      {"\xc0\xaf", false, "overlong slash"},
      {"\xed\xa0\x80", false, "surrogate"},
      {"\xf4\x90\x80\x80", false, "beyond U+10FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_file_name(c.name), c.safe) << c.why;
  }
}

TEST(SanitizeFileName, MakesTextFitForAName) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"  Мой  ролик: часть\t2  ", "Мой ролик часть 2"},
      {"a\\b/c*d?e\"f<g>h|i", "a b c d e f g h i"},
      {"\x01\x7f\xc2\x85x", "x"},   // C0, DEL and C1 controls
      {"a\u3000b\u00a0\u2028c", "a b c"},  // Unicode white space
      {":*?\"<>|", ""},
      {"", ""},
      {"Привет.", "Привет."},
      {"bad\xff byte", "bad\uFFFD byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
    // Sanitized text is not always a valid name: "Привет." keeps its full stop and ":*?\"<>|"
    // becomes empty. Those results are left out of this cross-check, so a caller still has to test
    // what it gets.
    if (!c.out.empty() && c.out.back() != '.') {
      EXPECT_TRUE(is_safe_file_name(c.out)) << c.out;
    }
  }
}

struct KeyCase {
  std::string path;
  std::string key;
};

TEST(LibraryPathKey, LowerCasesAndDropsTrailingBackslashes) {
  // Backslashes are dropped only at the very end: "SFX" loses both of its own, but "/a\\/" ends in
  // a slash and stays whole. In the rows with bad bytes, E2 82 is the start of a valid sequence
  // and gives one U+FFFD, while ED cannot be followed by A0, so ED A0 80 gives three.
  const std::vector<KeyCase> cases = {
      {"/Users/A/Music/SFX\\\\", "/users/a/music/sfx"},
      {"/Users/A/Music/", "/users/a/music/"},
      {"C:\\Music\\Sounds\\", "c:\\music\\sounds"},
      {"/a\\/", "/a\\/"},
      {"/Музыка/ЗВУКИ Ё", "/музыка/звуки ё"},
      {"/ΟΔΟΣ", "/οδος"},               // final sigma
      {"/İstanbul", "/i\u0307stanbul"},  // full mapping: one letter becomes two
      {"/\u01c5", "/\u01c6"},            // title-case digraph
      {"/\u1e9e", "/\u00df"},            // capital sharp s
      {"", ""},
      // Bytes that are not UTF-8 become U+FFFD, one per maximal bad part.
      {"/A\xff" "B", "/a\uFFFDb"},
      {"/X\xe2\x82", "/x\uFFFD"},
      {"/\xc0\xaf", "/\uFFFD\uFFFD"},
      {"/\xed\xa0\x80Z", "/\uFFFD\uFFFD\uFFFDz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library_path_key(fs::path(c.path)), c.key) << c.path;
  }
}

TEST(PathIsInside, StrictlyBelowAndNeverThroughDotDot) {
  struct Case {
    const char* path;
    const char* folder;
    char separator;
    bool inside;
  };
  // The folder is given without a separator at its end, so the character after the matching prefix
  // decides: "\\x\\yz\\c.wav" begins with "\\x\\y", but the next character is "z". Any ".."
  // segment makes the answer false, even where the path would lead back inside.
  const Case cases[] = {
      // Path keys.
      {"\\x\\y\\a\\c.wav", "\\x\\y", '\\', true},
      {"\\x\\yz\\c.wav", "\\x\\y", '\\', false},  // a longer name is no sub-folder
      {"\\x\\y", "\\x\\y", '\\', false},            // the folder itself
      {"\\x\\y\\", "\\x\\y", '\\', true},          // a separator after the folder is enough
      {"\\x\\y\\..\\z", "\\x\\y", '\\', false},
      {"\\x\\y\\a\\..", "\\x\\y", '\\', false},
      {"\\x\\..\\x\\y\\a", "\\x\\..\\x\\y", '\\', false},  // ".." in the folder's own text too
      {"\\x\\y\\..a\\c.wav", "\\x\\y", '\\', true},
      {"\\x\\y/a", "\\x\\y", '\\', false},  // only the form's own separator counts
      {"\\x", "\\x\\y", '\\', false},
      {"\\a", "", '\\', true},  // the key of "/" is empty
      // Native paths.
      {"/data/files/a.wav", "/data/files", '/', true},
      {"/data/files/sub/a.wav", "/data/files", '/', true},
      {"/data/filesX/a.wav", "/data/files", '/', false},
      {"/data/Files/a.wav", "/data/files", '/', false},  // no case folded here
      {"/data/files/../a.wav", "/data/files", '/', false},
      {"/data/files\\a.wav", "/data/files", '/', false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_is_inside(c.path, c.folder, c.separator), c.inside) << c.path << " in " << c.folder;
}

TEST(PathIsInside, FindsParentSegments) {
  // A parent segment is exactly two dots between separators or text ends, so "..." and "..b" are
  // ordinary names. The separator defaults to a backslash, which is why "a/../b" is false here and
  // true once '/' is passed.
  const std::pair<const char*, bool> cases[] = {
      {"..", true}, {"\\a\\..", true}, {"..\\a", true}, {"\\a\\..\\b", true},
      {"\\a\\...\\b", false}, {"\\a\\..b", false}, {"\\a.\\.", false}, {"", false}, {"a/../b", false},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(has_parent_segment(path), parent) << path;
  EXPECT_TRUE(has_parent_segment("a/../b", '/'));
}

// With AT_SYMLINK_NOFOLLOW in flags the time of a link itself is set. ASSERT_EQ leaves only this
// helper, so the calling test goes on after a failure.
void set_mtime(const fs::path& path, time_t seconds, long nanos, int flags = 0) {
  // The first entry is the access time, the second the modification time.
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << path;
}

struct TimeCase {
  time_t seconds;
  long nanos;
  std::optional<nanoseconds> expected;
};

TEST(FileModifiedTime, GivesSecondsAndNanosecondsSince1970) {
  TempHome home;
  const fs::path file = home.path() / "clip.mov";
  std::ofstream(file) << "x";
  // Times before 1970 give none, while 1970 itself is a valid zero. Nanoseconds count forward from
  // the seconds, so the last row, 365 days before 1970 plus 999999999 ns, is still negative as a
  // whole.
  const std::vector<TimeCase> cases = {
      {1700000000, 123456789, nanoseconds(1700000000123456789)},
      {0, 0, nanoseconds(0)},
      {0, 5, nanoseconds(5)},
      {-1, 0, std::nullopt},
      {-86400 * 365, 999999999, std::nullopt},
  };
  for (const auto& c : cases) {
    set_mtime(file, c.seconds, c.nanos);
    EXPECT_EQ(file_modified_time(file), c.expected) << c.seconds << "." << c.nanos;
  }
}

TEST(FileModifiedTime, FollowsSymbolicLinks) {
  TempHome home;
  const fs::path target = home.path() / "target.wav";
  const fs::path link = home.path() / "link.wav";
  std::ofstream(target) << "x";
  fs::create_symlink(target, link);
  set_mtime(target, 1600000000, 0);
  // Without the flag this call would change the target, and both files would show 1500000000. The
  // differing times tell which of the two was read.
  set_mtime(link, 1500000000, 0, AT_SYMLINK_NOFOLLOW);
  EXPECT_EQ(file_modified_time(link), nanoseconds(1600000000LL * 1'000'000'000));

  // The link itself still exists and has a time of its own, but that must not be given in place of
  // the target's.
  fs::remove(target);
  EXPECT_EQ(file_modified_time(link), std::nullopt) << "dangling link";
}

TEST(FileModifiedTime, NoneForMissingFile) {
  TempHome home;
  EXPECT_EQ(file_modified_time(home.path() / "absent"), std::nullopt);
}

}  // namespace
}  // namespace zv
