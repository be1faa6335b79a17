/*
 * Checks which files a font preview picks, how they are downloaded, cached and answered, and how
 * the list of favourites is kept. The first test calls the chooser directly on parsed JSON; most
 * of the others go through the registered commands, with a fake HTTPS server that counts requests
 * and a built-in catalogue that holds its URLs. State passes between calls through files on disk
 * (the cache, the install record and favs.json), so a test writes those before it calls a command.
 * The test without a home folder runs the jobs in a child process, because it gives up its user.
 */
#include "fonts/preview.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fonts/commands.h"
#include "fonts/download.h"
#include "tests/fonts/fonts_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::fonts::testing {
namespace {

using namespace std::chrono_literals;
using zv::testing::CommandHarness;

// Gives -1 when the file cannot be read, so a missing file fails a "newer than" check instead of
// passing it.
std::int64_t mtime_s(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Sets the access time and the modification time to the same whole second.
void set_mtime(const fs::path& p, std::int64_t s) {
  const timespec times[2] = {{s, 0}, {s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(PreviewChoice, TheFilesAPreviewWants) {
  struct Case {
    const char* what;
    const char* family;
    bool all, regular;
    const char* styles;  // the chosen files' styles, joined by ","
  };
  // No case sets both flags. Weights are compared by distance from 400: 300 and 500 are both 100
  // away, so the order in the list decides. A missing weight and 400.0 are both at distance 0, so
  // "N" wins by coming first. Italic files are passed over even at exactly 400.
  const Case cases[] = {
      {"all", R"({"files":[{"style":"A"},{"style":"B","italic":true}]})", true, false, "A,B"},
      {"preview_url names the Bold file",
       R"({"preview_url":"u2","files":[{"style":"Regular","url":"u1"},{"style":"Bold","url":"u2"}]})", false, false,
       "Bold"},
      {"regular: 300 and 500 tie, the first wins",
       R"({"files":[{"style":"I","weight":400,"italic":true},{"style":"L","weight":300},{"style":"M","weight":500}]})",
       false, true, "L"},
      {"regular: a file without a weight counts as 400",
       R"({"files":[{"style":"B","weight":700},{"style":"N"},{"style":"W","weight":400.0}]})", false, true, "N"},
      {"regular on an all-italic family falls back to preview_url",
       R"({"preview_url":"u2","files":[{"style":"I","italic":true,"url":"u1"},{"style":"BI","italic":true,"url":"u2"}]})",
       false, true, "BI"},
      {"no preview_url match: the first upright file",
       R"({"preview_url":"zz","files":[{"style":"I","italic":true},{"style":"R","italic":false}]})", false, false,
       "R"},
      {"no files: one made up from preview_url", R"({"preview_url":"u","files":[]})", false, false, "Regular"},
      {"nothing to show", R"({"files":[{"style":"I","italic":true}]})", false, false, ""},
  };
  for (const auto& c : cases) {
    std::string styles;
    for (const auto& f : choose_preview_files(json::parse_json(c.family).value(), c.all, c.regular)) {
      // The comma goes only between styles, so a family with nothing chosen gives "" and can be
      // compared like the others.
      if (!styles.empty()) styles += ",";
      styles += file_key(f, "style");
    }
    EXPECT_EQ(styles, c.styles) << c.what;
  }
  // The made-up file must already carry its style, since an entry built from a file without one
  // has an empty style, as the check after this one shows.
  const auto made = choose_preview_files(json::parse_json(R"({"preview_url":"u","files":[]})").value(), false, false);
  EXPECT_EQ(font_preview_entry(made.at(0), "/p"),
            json::Value({{"style", "Regular"}, {"weight", 400}, {"italic", false}, {"path", "/p"}}));
  // A weight is passed on as it stands, even a string, while a missing style becomes "" and a
  // missing italic becomes false.
  EXPECT_EQ(font_preview_entry(json::Value{{"weight", "bold"}}, "/q"),
            json::Value({{"style", ""}, {"weight", "bold"}, {"italic", false}, {"path", "/q"}}));
}

// A three-file family served by the HTTPS fake, a family shown only through preview_url, and
// the favourites' catalogue.
class Preview : public FontsTest {
 protected:
  // serve() returns the URL that the catalogue entry needs, so the files are put on the server
  // while the catalogue is being built. Regular and Bold leave out "italic", which makes the false
  // in their answers a default.
  Preview() {
    sans_ = bytes_of(kDejaVu / "DejaVuSans.ttf");
    bold_ = bytes_of(kDejaVu / "DejaVuSans-Bold.ttf");
    serif_ = bytes_of(kDejaVu / "DejaVuSerif.ttf");
    json::Value catalog = json::parse_json(R"({"v":"2026-11-07","families":[]})").value();
    json::Value files = json::Value::array();
    files.push_back({{"style", "Regular"}, {"weight", 400}, {"url", serve("/f/Sans.ttf", sans_)}});
    files.push_back({{"style", "Bold"}, {"weight", 700}, {"url", serve("/f/Bold.ttf", bold_)}});
    files.push_back({{"style", "Serif"}, {"weight", 400}, {"italic", true}, {"url", serve("/f/Serif.ttf", serif_)}});
    catalog["families"].push_back({{"id", "dv"}, {"name", "DejaVu"}, {"files", files}});
    // With an empty file list, this family can be shown only by making up a file from preview_url.
    catalog["families"].push_back(
        {{"id", "link"}, {"name", "Link"}, {"preview_url", serve("/f/Link.ttf", sans_)}, {"files", json::Value::array()}});
    // This one has neither files nor a preview_url, so there is nothing to choose.
    catalog["families"].push_back({{"id", "x"}, {"name", "X"}, {"files", json::Value::array()}});
    builtin_ = json::to_json_text(catalog);
    register_fonts_commands(h_.d(), state_);
  }
  // "regular" is left out of the arguments unless a test gives it, so most calls also cover a
  // request without that key.
  zv::testing::Answer preview(const std::string& id, bool all, std::optional<bool> regular = std::nullopt) {
    json::Value args{{"id", id}, {"all", all}};
    if (regular) args["regular"] = *regular;
    return h_.call("fonts_preview", args);
  }
  // Requests for /f/Link.ttf are not counted here; the sum covers the three files of "dv" only.
  std::size_t downloads() const { return requests_for("/f/Sans.ttf") + requests_for("/f/Bold.ttf") + requests_for("/f/Serif.ttf"); }

  std::string sans_, bold_, serif_;
  CommandHarness h_;
};

TEST_F(Preview, DownloadsIntoTheCacheThenAnswersFromItWithAFreshTime) {
  const auto first = preview("dv", true);
  ASSERT_TRUE(first.ok) << first.value;
  ASSERT_EQ(first.value.size(), 3u);
  // The cached file is named from the id, the family name and the style: "dv", "DejaVu" and "Bold"
  // give dv-DejaVu-Bold.ttf.
  EXPECT_EQ(first.value[1], json::Value({{"style", "Bold"}, {"weight", 700}, {"italic", false},
                                         {"path", (cache_folder() / "dv-DejaVu-Bold.ttf").string()}}));
  EXPECT_EQ(bytes_of(cache_folder() / "dv-DejaVu-Bold.ttf"), bold_);
  EXPECT_EQ(first.value[2]["italic"], true);
  EXPECT_EQ(downloads(), 3u);

  // The copies are aged to second 1000 first. Without that, a renewed time could fall in the same
  // second as the download and the change would not show.
  for (const auto& e : first.value) set_mtime(e["path"].get<std::string>(), 1000);
  const auto second = preview("dv", true);
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(downloads(), 3u) << "the cached copies answer";
  // Answering from the cache also renews a copy's modification time.
  for (const auto& e : second.value) EXPECT_GT(mtime_s(e["path"].get<std::string>()), 1000);
}

TEST_F(Preview, FailedDownloadsAreLeftOutAndLoggedAndNoneLeftIsNet) {
  // This replaces the reply set up by the fixture, so one of the three downloads fails and the
  // other two still make a successful answer.
  https_.on("GET", "/f/Bold.ttf", Reply{.status = 404});
  const auto some = preview("dv", true);
  ASSERT_TRUE(some.ok) << some.value;
  EXPECT_EQ(some.value.size(), 2u);
  EXPECT_NE(log_text().find("fonts: превью dv — http_404"), std::string::npos);

  https_.on("GET", "/f/Link.ttf", Reply{.status = 500});
  const auto none = preview("link", false);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "net");
  // A known family without anything to show gives the same error as a failed download; only an id
  // that is not in the catalogue gives "no_font".
  EXPECT_EQ(preview("x", false).value, "net") << "nothing to show";
  EXPECT_EQ(preview("nope", false).value, "no_font");
}

TEST_F(Preview, AnInstalledCopyIsUsedWithoutARequest) {
  const fs::path installed = user_fonts() / "Zelvo-DejaVu-Regular.ttf";
  write_bytes(installed, sans_);
  // The first recorded path is a number, so the search through the record has to pass over it and
  // go on to the real one.
  write_bytes(fonts_folder() / "installed.json",
              json::to_json_text(json::Value{{"dv", {{"files", {{{"path", 3}}, {{"path", installed.string()}}}}}}}));
  const auto a = preview("dv", false, true);
  ASSERT_TRUE(a.ok) << a.value;
  // The path is the installed file itself, not a copy in the cache folder.
  EXPECT_EQ(a.value, json::Value::array({json::Value{{"style", "Regular"}, {"weight", 400}, {"italic", false}, {"path", installed.string()}}}));
  EXPECT_EQ(downloads(), 0u);
}

TEST_F(Preview, ADownloadStartsTheCacheTrim) {
  write_bytes(cache_folder() / "old", "");
  // Growing the file by its size avoids writing 262144000 bytes. That is 250 MiB, so together with
  // the new download the folder holds more than 250 MiB.
  fs::resize_file(cache_folder() / "old", 262144000);
  // The old time makes this file the older of the two, so it is the one to go and the fresh
  // download stays.
  set_mtime(cache_folder() / "old", 100);
  ASSERT_TRUE(preview("link", false).ok);
  // The trim may still be running when the command has answered, so this waits for up to 500 × 10
  // ms = 5 s and stops as soon as the file is gone.
  for (int i = 0; i < 500 && fs::exists(cache_folder() / "old"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(cache_folder() / "old"));
  EXPECT_TRUE(fs::exists(cache_folder() / "link-Link-Regular.ttf"));
}

TEST_F(Preview, FavouritesKeepEachIdOnceNewestFirst) {
  const auto fav = [&](const std::string& id, bool on) { return h_.call("fonts_fav", json::Value{{"id", id}, {"on", on}}); };
  const fs::path favs = fonts_folder() / "favs.json";
  struct Case {
    const char* stored;  // nullptr: no file
    const char* id;
    bool on;
    const char* reply;
  };
  // With ["dv",5,"link","dv"] stored, turning "dv" on drops the number and both old copies, then
  // puts "dv" in front: ["dv","link"]. Turning it off leaves ["link"]. An id outside the catalogue
  // is not added but still gets a normal reply, and a stored file that is not a list counts as
  // empty.
  const Case cases[] = {
      {nullptr, "dv", true, R"(["dv"])"},
      {R"(["link","dv"])", "dv", true, R"(["dv","link"])"},
      {R"(["dv",5,"link","dv"])", "dv", true, R"(["dv","link"])"},
      {R"(["dv",5,"link","dv"])", "dv", false, R"(["link"])"},
      {R"(["link"])", "nope", true, R"(["link"])"},
      {R"(["link"])", "x", false, R"(["link"])"},
      {R"({"dv":1})", "x", true, R"(["x"])"},
      {"not json", "link", true, R"(["link"])"},
  };
  for (const auto& c : cases) {
    // Removing the file first keeps one case's result out of the next and gives the nullptr case
    // its missing file.
    fs::remove(favs);
    if (c.stored) write_bytes(favs, c.stored);
    const auto a = fav(c.id, c.on);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, json::parse_json(c.reply).value()) << (c.stored ? c.stored : "none") << " " << c.id;
    EXPECT_EQ(read_json(favs), a.value) << "the file is always rewritten";
  }
}

TEST_F(Preview, WithoutAHomeFolderFavouritesAreNoDir) {
  if (!zv::testing::can_drop_to_user_without_home()) GTEST_SKIP() << "needs root to change the user";
  // The statement runs in a child process, so the change of user does not reach the other tests.
  // It exits with 2 if the user could not be changed and 1 if an answer is wrong. std::_Exit skips
  // destructors and exit handlers, so the child does not clean up folders that the parent still
  // uses.
  EXPECT_EXIT(
      {
        if (!zv::testing::drop_to_user_without_home()) std::_Exit(2);
        const auto fav = fonts_fav_job(state_, "dv", true);
        const auto pre = fonts_preview_task(state_, "dv", true, false);
        std::_Exit(!fav && fav.error() == "no_dir" && !pre && pre.error() == "no_dir" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv::fonts::testing
