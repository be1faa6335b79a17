/*
 * Checks how local files become zv-file URLs and how such URLs lead back to files that may be
 * served. A name must have an allowed extension; its path is percent-encoded into a URL, and on
 * the way back it is decoded, resolved on disk and checked again. The last tests cover which bytes
 * a Range header selects and how that is written in a reply. Most cases stand in tables, and the
 * tests that touch the disk work under a temporary home folder.
 */
#include "platform/local_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using zv::testing::TempHome;

struct NameCase {
  std::string path;
  bool allowed;
};

TEST(LocalFiles, AllowsOnlyTheMediaImageAndFontExtensions) {
  // Only the last extension counts, in either case, and it must belong to the last path component:
  // "a.b.c.png" passes, "a.wav.txt" and "/x.png/secret" do not. "/x/.wav" passes although
  // std::filesystem sees no extension in it. The s suffix on "a.wav\0.txt" keeps the NUL and what
  // follows; a plain literal would end at "a.wav" and be allowed.
  const std::vector<NameCase> cases = {
      {"/music/a.wav", true},      {"/music/a.WAV", true},     {"a.Mp3", true},
      {"a.ogg", true},             {"a.flac", true},           {"a.m4a", true},
      {"a.M4A", true},             {"a.aac", true},            {"a.aif", true},
      {"a.aiff", true},            {"a.opus", true},           {"a.wma", true},
      {"a.mp4", true},             {"a.mov", true},            {"a.m4v", true},
      {"a.webm", true},            {"a.jpg", true},            {"a.JpEg", true},
      {"a.png", true},             {"a.webp", true},           {"a.gif", true},
      {"a.bmp", true},             {"a.ttf", true},            {"a.otf", true},
      {"/fonts/a.woff2", true},    {"/x/.wav", true},          {"/x/a.b.c.png", true},
      {"a.wav.txt", false},        {"a.txt", false},           {"wav", false},
      {"/music/wav", false},       {"a.woff", false},          {"a.svg", false},
      {"a.html", false},           {"a.", false},              {"", false},
      {"/etc/passwd", false},      {"/x/a.png/", false},       {"/x.png/secret", false},
      {"a.wav ", false},           {"a.wav\0.txt"s, false},    {"a.pngx", false},
      {"a.mp", false},             {"a.w av", false},          {"a.ppng", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_local_file_name(c.path), c.allowed) << c.path;
  }
}

struct UrlCase {
  std::string path;
  std::string url;
};

// Encoding works on bytes, not characters: "м" is D0 BC in UTF-8 and becomes %D0%BC. A byte that
// is not valid UTF-8, such as FF, is therefore encoded like the others and not rejected.
TEST(LocalFiles, UrlEncodesAllButUnreservedCharactersAndSlash) {
  const std::vector<UrlCase> cases = {
      {"/home/u/My Song #1?.wav", "zv-file://local/home/u/My%20Song%20%231%3F.wav"},
      {"/музыка/трек.mp3",
       "zv-file://local/%D0%BC%D1%83%D0%B7%D1%8B%D0%BA%D0%B0/%D1%82%D1%80%D0%B5%D0%BA.mp3"},
      {"/tmp/100% (final)+.png", "zv-file://local/tmp/100%25%20%28final%29%2B.png"},
      {"/a/b~c_d-e.f/x.WAV", "zv-file://local/a/b~c_d-e.f/x.WAV"},
      {"/a/b;c&d=e'f\"g.png", "zv-file://local/a/b%3Bc%26d%3De%27f%22g.png"},
      {"/bad\xff\x01.wav", "zv-file://local/bad%FF%01.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_file_url(c.path), c.url) << c.path;
  }
  // A relative path names a file in the current folder; the URL carries it absolute.
  EXPECT_EQ(local_file_url("a b.wav"), local_file_url(fs::current_path() / "a b.wav"));
}

// Cuts off the scheme and host and leaves the path still encoded, which is the form
// local_file_from_url_path takes. It uses EXPECT because ASSERT cannot stand in a function that
// returns a value.
std::string url_path_of(const fs::path& file) {
  const std::string url = local_file_url(file);
  EXPECT_TRUE(url.starts_with(local_file_url_prefix));
  return url.substr(local_file_url_prefix.size());
}

// Creates missing parent folders and replaces an existing file. The stream closes within the
// statement, so the file is complete when the function returns.
void touch(const fs::path& file, const std::string& bytes = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(LocalFiles, RoundTripsAwkwardNames) {
  TempHome home;
  // Results come back with links resolved. If the temporary folder itself lay behind a link,
  // comparing with the unresolved path would fail.
  const fs::path root = fs::canonical(home.path());
  // "a%20b.flac" guards against decoding twice: it is sent as a%2520b.flac, and a second pass
  // would turn it into "a b.flac", another file.
  for (const std::string name :
       {"My Song #1?.wav", "трек №2.mp3", "100% (final)+.png", "a%20b.flac", "обложка.JPG", "x&y=z;.webm"}) {
    SCOPED_TRACE(name);
    const fs::path file = root / "Музыка и звуки" / name;
    touch(file);
    const auto back = local_file_from_url_path(url_path_of(file));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, file);
  }
}

struct RefusalCase {
  std::string url_path;
  std::string_view error;
};

TEST(LocalFiles, RefusesBadUrlsRelativePathsAndOtherTypes) {
  TempHome home;
  const std::string root = fs::canonical(home.path()).string();
  touch(root + "/song.wav");
  touch(root + "/notes.txt");
  fs::create_directories(root + "/folder.png");
  // Decoding comes before the other checks: "%2E%2E/song.wav" is judged as the relative path
  // "../song.wav", and "%2Fetc%2Fpasswd" as the absolute "/etc/passwd", which then fails on its
  // type. A folder with a picture's name counts as not found, and so does a path that runs through
  // a regular file.
  const std::vector<RefusalCase> cases = {
      {"song.wav", local_file_errors::not_absolute},
      {"home/u/song.wav", local_file_errors::not_absolute},
      {"%2E%2E/song.wav", local_file_errors::not_absolute},
      {"", local_file_errors::not_absolute},
      {"/x/%zz.wav", local_file_errors::bad_url},
      {"/x/a.wav%", local_file_errors::bad_url},
      {"/x/a.wav%4", local_file_errors::bad_url},
      {"/x/a%00.wav", local_file_errors::bad_url},
      {"/etc/passwd", local_file_errors::not_allowed},
      {"%2Fetc%2Fpasswd", local_file_errors::not_allowed},
      {root + "/notes.txt", local_file_errors::not_allowed},
      {root + "/song.wav/../notes.txt", local_file_errors::not_allowed},
      {root + "/missing.wav", local_file_errors::not_found},
      {root + "/folder.png", local_file_errors::not_found},
      {root + "/notes.txt/x.png", local_file_errors::not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url_path);
    const auto result = local_file_from_url_path(c.url_path);
    // The message reads the path only when the check has failed, which is when the result holds
    // one.
    ASSERT_FALSE(result.ok()) << result->string();
    EXPECT_EQ(result.error(), c.error);
  }
}

// Both the name asked for and the file it leads to need an allowed extension. "x.png" has a good
// name but leads to /etc/passwd, while "alias.txt" leads to a picture under a bad name; both are
// refused. A link without a target passes by name and then counts as not found.
TEST(LocalFiles, ResolvesLinksAndDotDotBeforeTheTypeCheck) {
  TempHome home;
  const fs::path root = fs::canonical(home.path());
  touch(root / "real" / "cover.png");
  touch(root / "real" / "secret.txt");
  fs::create_directories(root / "elsewhere");
  fs::create_symlink("/etc/passwd", root / "x.png");
  fs::create_symlink(root / "real" / "secret.txt", root / "secret.png");
  fs::create_symlink(root / "real" / "cover.png", root / "alias.jpg");
  fs::create_symlink(root / "real" / "cover.png", root / "alias.txt");
  fs::create_symlink(root / "real", root / "linked");
  fs::create_symlink(root / "gone.png", root / "dangling.png");

  for (const char* name : {"x.png", "secret.png"}) {
    const auto refused = local_file_from_url_path(url_path_of(root / name));
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error(), local_file_errors::not_allowed);
  }
  // Named like a text file: refused though the target is a picture.
  EXPECT_EQ(local_file_from_url_path(url_path_of(root / "alias.txt")).error(), local_file_errors::not_allowed);
  EXPECT_EQ(local_file_from_url_path(url_path_of(root / "dangling.png")).error(), local_file_errors::not_found);

  // All three ways must give the one real path, whether the link is the file, a folder above it,
  // or there is a ".." to resolve.
  for (const fs::path& asked : {root / "alias.jpg", root / "linked" / "cover.png",
                                root / "elsewhere" / ".." / "real" / "cover.png"}) {
    SCOPED_TRACE(asked.string());
    const auto served = local_file_from_url_path(url_path_of(asked));
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(*served, root / "real" / "cover.png");
  }
}

// When satisfiable is false the test expects an error and does not look at range.
struct RangeCase {
  std::string header;
  std::uint64_t size;
  std::optional<ByteRange> range;  // none: the whole file
  bool satisfiable = true;
};

TEST(LocalFiles, ParsesSingleByteRanges) {
  constexpr std::uint64_t size = 1000;
  const std::optional<ByteRange> whole;
  // Both ends are inclusive and the end is cut to the file: of 1000 bytes, "990-2000" gives 990 to
  // 999, "-100" gives 900 to 999, and "-5000" gives everything. 18446744073709551616 is 2^64, one
  // more than uint64 can hold. It must not wrap to 0: as an end it is cut to 999, as a start it
  // lies past the file. Lists of several ranges are ignored, but empty list items do not count as
  // ranges.
  const std::vector<RangeCase> cases = {
      {"bytes=0-99", size, ByteRange{0, 99}},
      {"bytes=100-", size, ByteRange{100, 999}},
      {"bytes=-100", size, ByteRange{900, 999}},
      {"bytes=0-0", size, ByteRange{0, 0}},
      {"bytes=999-999", size, ByteRange{999, 999}},
      {"bytes=990-2000", size, ByteRange{990, 999}},
      {"bytes=-5000", size, ByteRange{0, 999}},
      {"bytes=0-18446744073709551616", size, ByteRange{0, 999}},
      {"BYTES=0-9", size, ByteRange{0, 9}},
      {"  bytes=0-9\t", size, ByteRange{0, 9}},
      {"bytes=0-99, ,", size, ByteRange{0, 99}},
      // Ignored, so the whole file is sent.
      {"", size, whole},
      {"bytes=50-10", size, whole},
      {"bytes=0-1,5-6", size, whole},
      {"bytes=0-1, 2000-3000", size, whole},
      {"items=0-5", size, whole},
      {"bytes=", size, whole},
      {"bytes=-", size, whole},
      {"bytes=a-b", size, whole},
      {"bytes=+1-2", size, whole},
      {"bytes=0 - 9", size, whole},
      {"bytes 0-9", size, whole},
      {"bytes=0x10-20", size, whole},
      {"bytes=-5", 0, whole},  // an empty file has no last bytes to name
      // Not satisfiable: a 416.
      {"bytes=1000-", size, whole, false},
      {"bytes=1000-1100", size, whole, false},
      {"bytes=5000-6000", size, whole, false},
      {"bytes=18446744073709551616-", size, whole, false},
      {"bytes=-0", size, whole, false},
      {"bytes=0-", 0, whole, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " of " + std::to_string(c.size));
    const auto parsed = parse_range_header(c.header, c.size);
    if (!c.satisfiable) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), range_not_satisfiable);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, c.range);
  }
}

TEST(LocalFiles, FormatsContentRange) {
  EXPECT_EQ(content_range_value(ByteRange{0, 99}, 1000), "bytes 0-99/1000");
  EXPECT_EQ(content_range_value(ByteRange{999, 999}, 1000), "bytes 999-999/1000");
  EXPECT_EQ(content_range_value(std::nullopt, 1000), "bytes */1000");
  // Both ends count, so the length is 999 - 900 + 1 = 100. The extra parentheses keep the macro
  // from splitting its arguments at the comma inside the braces.
  EXPECT_EQ((ByteRange{900, 999}.length()), 100u);
}

}  // namespace
}  // namespace zv
