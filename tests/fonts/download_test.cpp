/*
 * Checks how a font file gets its name, is fetched over HTTPS, is taken out of an archive and is
 * written to disk. The fetch tests put bytes behind a URL with serve(), build a file entry around
 * that URL and compare the outcome with the exact bytes or a short error code. Downloads go
 * through state_, whose client trusts the tests' authority, and archives are cached under the
 * temporary home, so a test can count requests or plant a damaged copy first. The naming,
 * unpacking and writing tests call their functions directly and need no server.
 */
#include "fonts/download.h"

#include <gtest/gtest.h>

#include "tests/fonts/fonts_fixture.h"

namespace zv::fonts::testing {
namespace {

using FontDownloads = FontsTest;

// Has url and no zip_url, the opposite of zipped(), so the two helpers cover both shapes of entry
// that fetch_font_file takes.
json::Value direct(const std::string& url, const std::string& sha = "") {
  json::Value f = json::Value::object();
  f["style"] = "Regular";
  f["url"] = url;
  f["sha256"] = sha;
  return f;
}

// The digest belongs to the unpacked font, not to the archive around it, so two entries of one
// archive carry different digests.
json::Value zipped(const std::string& zip_url, const std::string& zip_path, const std::string& sha = "") {
  json::Value f = json::Value::object();
  f["style"] = "Regular";
  f["zip_url"] = zip_url;
  f["zip_path"] = zip_path;
  f["sha256"] = sha;
  return f;
}

// The name is family, hyphen, style and extension. The extension is read after the query and
// fragment are cut off, which is why "Font.ttf#frag.otf" gives .ttf. Spaces and dots drop out, so
// "My.Font_1-x" becomes "MyFont_1-x", and a long part is cut to 60 characters before the whole
// length is judged.
TEST(FontFileName, KeepsSafeCharactersAndTheLowerCaseExtension) {
  const std::string sixty(60, 'a');
  struct Case {
    std::string family, style, source;
    std::optional<std::string> name;
  } cases[] = {
      {"Roboto", "Bold Italic", "https://x/Roboto-BoldItalic.ttf?raw=1", "Roboto-BoldItalic.ttf"},
      {"Open Sans", "", "fonts/OpenSans.OTF", "OpenSans.otf"},
      {"Font", "Regular", "https://x/Font.TTF?download=1", "Font-Regular.ttf"},
      {"Font", "Regular", "https://x/Font.ttf#frag.otf", "Font-Regular.ttf"},
      {"Font", "Regular", "https://x/Font.woff2", std::nullopt},
      {"Font", "Regular", "https://x/Font.ttc", std::nullopt},
      {"Font", "Regular", "ttf", std::nullopt},
      {"My.Font_1-x", "Semi Bold", "a.ttf", "MyFont_1-x-SemiBold.ttf"},
      {sixty + "bbb", sixty + "ccc", "a.ttf", std::nullopt},  // 60 + 1 + 60 + 4 = 125 characters
      {sixty + "bbb", "", "a.ttf", sixty + ".ttf"},
      {"../..", "", "a.ttf", "ZelvoFont" + sha256_hex("a.ttf").substr(0, 8) + ".ttf"},
  };
  for (const auto& c : cases) EXPECT_EQ(font_file_name(c.family, c.style, c.source), c.name) << c.family << "|" << c.source;

  // None of the Cyrillic letters survive, so the family part falls back to a prefix and eight hex
  // digits of the source's digest. Two sources must give two names, or the second font would land
  // on the first.
  const auto one = font_file_name("Шрифт", "Regular", "https://x/one.otf");
  const auto two = font_file_name("Шрифт", "Regular", "https://x/two.otf");
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(one->starts_with("ZelvoFont"));
  EXPECT_TRUE(one->ends_with("-Regular.otf"));
  // Only the length is compared because the digits depend on the source: 9 + 8 + 12 = 29
  // characters.
  EXPECT_EQ(one->size(), std::string("ZelvoFont12345678-Regular.otf").size());
  EXPECT_NE(*one, *two);
}

// Both ends of the range are inclusive: 64 bytes pass and 63 do not, kMaxFontBytes passes and one
// byte more does not.
TEST_F(FontDownloads, TheBodyMustHoldBetween64BytesAndTheLimit) {
  struct Case {
    std::size_t bytes;
    std::uint64_t limit;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {63, kMaxFontBytes, "bad_file"},
      {64, kMaxFontBytes, nullptr},
      {0, kMaxFontBytes, "bad_file"},
      {kMaxFontBytes, kMaxFontBytes, nullptr},
      {kMaxFontBytes + 1, kMaxFontBytes, "bad_file"},
  };
  for (const auto& c : cases) {
    // The size is part of the path, so each row has a reply of its own on the fake service.
    const std::string url = serve("/f" + std::to_string(c.bytes) + ".ttf", std::string(c.bytes, 'x'));
    const auto got = font_http_get(test_client(), url, c.limit);
    if (c.error) {
      ASSERT_FALSE(got) << c.bytes;
      EXPECT_EQ(got.error(), c.error) << c.bytes;
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a good result.
      ASSERT_TRUE(got) << c.bytes << ": " << got.error();
      EXPECT_EQ(got->size(), c.bytes);
    }
  }
}

TEST_F(FontDownloads, OnlyHttpsIsAskedAndFollowed) {
  // Built without the tests' TLS settings, unlike https_, so its address is not an https one.
  FakeService plain;
  // 100 bytes are above the minimum of 64, so a request that did get through would succeed and
  // show up, not fail for its size.
  plain.on("GET", "/f.ttf", Reply{.body = std::string(100, 'x')});
  https_.on("GET", "/moved.ttf", Reply{.status = 302, .headers = {{"Location", plain.base_url() + "/f.ttf"}}});
  https_.on("GET", "/gone.ttf", Reply{.status = 404, .body = "no"});
  https_.on("GET", "/broken.ttf", Reply{.status = 500});
  // The scheme is compared exactly: upper case or a leading space already makes a bad_url. A
  // refused redirect and a failed connection both come back as net, while an HTTP status is
  // carried in the code itself.
  struct Case {
    std::string url;
    const char* error;
  } cases[] = {
      {plain.base_url() + "/f.ttf", "bad_url"},
      {"HTTPS://127.0.0.1/f.ttf", "bad_url"},
      {" https://127.0.0.1/f.ttf", "bad_url"},
      {https_.base_url() + "/moved.ttf", "net"},
      {https_.base_url() + "/gone.ttf", "http_404"},
      {https_.base_url() + "/broken.ttf", "http_500"},
      {"https://127.0.0.1:9/f.ttf", "net"},
  };
  for (const auto& c : cases) {
    const auto got = font_http_get(test_client(), c.url, kMaxFontBytes);
    ASSERT_FALSE(got) << c.url;
    EXPECT_EQ(got.error(), c.error) << c.url;
  }
  EXPECT_EQ(plain.request_count(), 0u) << "neither asked directly nor through the redirect";
}

TEST_F(FontDownloads, ADirectFileIsCheckedAgainstItsDigestInEitherCase) {
  const std::string font = bytes_of(kDejaVu / "DejaVuSans.ttf");
  const std::string url = serve("/DejaVuSans.ttf", font);
  std::string upper = sha256_hex(font);
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An error turns into an empty string, which cannot equal the font. EXPECT_TRUE around the
  // comparison also keeps a failure from printing the whole font.
  EXPECT_TRUE(fetch_font_file(state_, direct(url, upper)).value_or("") == font);
  EXPECT_TRUE(fetch_font_file(state_, direct(url, "")).value_or("") == font);
  // A well-formed digest of other content, so it is the comparison that fails and not the format.
  const auto bad = fetch_font_file(state_, direct(url, sha256_hex("else")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad_sha");
}

TEST_F(FontDownloads, AnArchiveIsFetchedOnceAndItsEntryFoundByPathThenIgnoringCase) {
  const std::string url = serve("/family.zip", bytes_of(zips() / "family.zip"));
  const std::string serif = bytes_of(kDejaVu / "DejaVuSerif.ttf");
  const std::string mono = bytes_of(kDejaVu / "DejaVuSansMono.ttf");
  // This first call downloads the archive; the calls below find it in the cache.
  EXPECT_TRUE(fetch_font_file(state_, zipped(url, "fonts/DejaVuSerif.ttf", sha256_hex(serif))).value_or("") == serif);
  // A leading backslash, backslash separators and different letter case must still lead to
  // fonts/DejaVuSansMono.ttf.
  EXPECT_TRUE(fetch_font_file(state_, zipped(url, "\\FONTS\\dejavusansmono.TTF", sha256_hex(mono))).value_or("") == mono);
  EXPECT_EQ(requests_for("/family.zip"), 1u);
  EXPECT_TRUE(fs::exists(cache_folder() / archive_cache_name(url)));
  EXPECT_EQ(archive_cache_name(url), "zip-" + sha256_hex(url).substr(0, 20) + ".zip");

  // The entry exists but the digest is the other font's, which shows that the check covers the
  // unpacked bytes.
  const auto wrong = fetch_font_file(state_, zipped(url, "fonts/DejaVuSerif.ttf", sha256_hex(mono)));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "bad_sha");
  const auto missing = fetch_font_file(state_, zipped(url, "fonts/Other.ttf"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no_in_zip");
  const auto no_path = fetch_font_file(state_, zipped(url, ""));
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error(), "bad_url");
}

TEST_F(FontDownloads, ATruncatedCachedArchiveIsFetchedAgainAndReplaced) {
  const std::string whole = bytes_of(zips() / "family.zip");
  const std::string url = serve("/family.zip", whole);
  fs::create_directories(cache_folder());
  const fs::path cached = cache_folder() / archive_cache_name(url);
  // Planted under the name the fetch derives from the URL, so the fetch meets the damaged copy
  // before it turns to the network.
  ASSERT_TRUE(files::write_file(cached, bytes_of(zips() / "truncated.zip")));
  const std::string serif = bytes_of(kDejaVu / "DejaVuSerif.ttf");
  EXPECT_TRUE(fetch_font_file(state_, zipped(url, "fonts/DejaVuSerif.ttf", sha256_hex(serif))).value_or("") == serif);
  // One request means the damaged copy was given up and a single download was enough.
  EXPECT_EQ(requests_for("/family.zip"), 1u);
  EXPECT_TRUE(bytes_of(cached) == whole);
}

// An entry's declared size is not enough to go by: big.zip is refused for what it declares,
// lie.zip for what it really inflates to. The encrypted entry is reported as if it were absent.
TEST(UnpackFontZip, RefusesWhatItCannotReadSafely) {
  struct Case {
    const char* archive;
    const char* path;
    const char* error;
  } cases[] = {
      {"big.zip", "big.ttf", "bad_file"},            // declared beyond 40 MiB
      {"lie.zip", "lie.ttf", "bad_file"},            // declares 1000 bytes, inflates to 48 MiB
      {"protected.zip", "locked.ttf", "no_in_zip"},  // encrypted
      {"truncated.zip", "fonts/DejaVuSerif.ttf", "bad_zip"},
  };
  for (const auto& c : cases) {
    const auto got = unpack_font_zip(bytes_of(zips() / c.archive), c.path);
    ASSERT_FALSE(got) << c.archive << " gave " << got.value_or("").size() << " bytes";
    EXPECT_EQ(got.error(), c.error) << c.archive;
  }
  const auto junk = unpack_font_zip(std::string(200, 'j'), "a.ttf");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), "bad_zip");
  const auto found = unpack_font_zip(bytes_of(zips() / "case.zip"), "\\Fonts\\Neuropol.otf");
  EXPECT_EQ(found.value_or(""), std::string(100, 'N'));
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNothingWhenTheFolderIsMissing) {
  zv::testing::ScratchDir dir;
  const fs::path target = dir.path() / "Roboto-Regular.ttf";
  // The old content is longer than the new, so a write over it without truncation would leave a
  // tail of old bytes.
  ASSERT_TRUE(files::write_file(target, std::string(1000, 'o')));
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(bytes_of(target), "new");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left";

  // The missing parent folder must make the write fail, not be created on the way.
  const auto failed = write_file_atomic(dir.path() / "missing" / "a.ttf", "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("os error"), std::string::npos) << failed.error();
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(UserFontsDir, IsFontsInTheDataFolder) {
  zv::testing::TempHome home;
  EXPECT_EQ(user_fonts_dir(), home.data_home() / "fonts");
  // Set after the first check, so the second one shows that the variable is read at the time of
  // the call and wins over the default place.
  home.set_env("XDG_DATA_HOME", (home.path() / "d").string());
  EXPECT_EQ(user_fonts_dir(), home.path() / "d" / "fonts");
}

}  // namespace
}  // namespace zv::fonts::testing
