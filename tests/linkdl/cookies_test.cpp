/*
 * Checks how a link is reduced to a site key and how CookieSources keeps, per key, the browser
 * whose cookies to use. Saving and looking up both go through the key, so a choice made on one
 * subdomain serves its siblings.
 */
#include "linkdl/cookies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "records/files.h"
#include "tests/support/scratch_dir.h"

namespace zv::linkdl {
namespace {

using zv::testing::ScratchDir;

TEST(CookieSiteKey, LastTwoLabelsWithoutOneLeadingWww) {
  EXPECT_EQ(cookie_site_key("https://m.video.example.com/x"), "example.com");
  EXPECT_EQ(cookie_site_key("https://www.example.com/watch"), "example.com");
  EXPECT_EQ(cookie_site_key("https://www.music.example.com/"), cookie_site_key("https://music.example.com/"));
  // A single label stays as it is, and the port is dropped.
  EXPECT_EQ(cookie_site_key("http://localhost:8080/"), "localhost");
  EXPECT_EQ(cookie_site_key("not a link"), "");
}

TEST(CookieSources, DamagedFileRemembersNothingAndAWrittenOneIsOwnerOnly) {
  ScratchDir dir;
  const auto file = dir.path() / "cookies_from.json";
  // In turn: an unclosed object, an array, a value that is not a string, and an empty file.
  for (const char* damaged : {"{\"example.com\": \"chrome\"", "[\"chrome\"]", "{\"example.com\": 3}", ""}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(files::write_file(file, damaged));
    CookieSources sources(file);
    EXPECT_FALSE(sources.cookie_browser_for("https://example.com/v"));
  }

  ASSERT_TRUE(files::write_file(file, " {\"example.com\": \"firefox\", \"other.org\": \"brave\"}\n"));
  CookieSources sources(file);
  EXPECT_EQ(sources.cookie_browser_for("https://www.example.com/v"), "firefox");
  ASSERT_TRUE(files::write_file(file, "{}"));
  EXPECT_EQ(sources.cookie_browser_for("https://sub.other.org/"), "brave") << "read once, on first use";

  // Saving writes what is held in memory plus the new site, so the "{}" now on disk is replaced
  // and the firefox entry is still found by the reread below.
  ASSERT_TRUE(sources.remember("https://video.site.net/a", "chrome"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CookieSources reread(file);
  EXPECT_EQ(reread.cookie_browser_for("https://site.net/"), "chrome");
  EXPECT_EQ(reread.cookie_browser_for("https://example.com/"), "firefox");
}

}  // namespace
}  // namespace zv::linkdl
