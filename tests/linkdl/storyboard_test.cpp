/*
 * Checks how a storyboard is picked from a yt-dlp description, how its tiles are counted and its
 * folder named, and how the linkdl_storyboard command fetches the sheets. The plain functions are
 * driven by tables of cases. The command tests put a description into the probe cache under a
 * link's key, call the command through a ProbeRig, and compare the answer with the files on disk
 * and the media server's request log. One server serves the whole suite, so its log is cleared
 * before each test, while each test gets its own rig and work folder.
 */
#include "linkdl/storyboard.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "linkdl/keys.h"
#include "records/files.h"
#include "tests/linkdl/probe_fixture.h"
#include "tests/support/media_server_process.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using json::Value;
using namespace std::chrono_literals;
using testing::ProbeRig;
using zv::testing::MediaServerProcess;

// A storyboard format with `sheets` fragments (their links need not answer).
Value storyboard_format(const std::string& id, Value width, std::size_t sheets) {
  Value fragments = Value::array();
  for (std::size_t i = 0; i < sheets; ++i) fragments.push_back(Value{{"url", "https://sb.example/" + id + "/" + std::to_string(i) + ".jpg"}});
  Value f = {{"format_id", id}, {"format_note", "storyboard"}, {"ext", "mhtml"}, {"protocol", "mhtml"},
             {"columns", 5}, {"rows", 5}, {"fragments", fragments}};
  // A null width leaves the field out altogether, which is how a case describes a format without
  // one. The parameter is a Value so that a case can also pass a width as text.
  if (!width.is_null()) f["width"] = width;
  return f;
}

Value described(Value formats) { return Value{{"duration", 60}, {"formats", std::move(formats)}}; }

// Folds both outcomes into one string, so that a table column can hold either a format id or an
// expected error such as "<unavailable: ...>".
std::string chosen_id(const Value& description) {
  const auto choice = choose_storyboard(description);
  return choice.plan ? choice.plan->format_id : "<" + choice.error.code + ": " + choice.error.detail + ">";
}

TEST(StoryboardChoice, AtMost80SheetsByWidthNear150ElseTheFewestSheets) {
  struct Case {
    const char* what;
    Value formats;
    std::string chosen;
  };
  // With the sheet counts equal, the lowest width key wins: 160 px gives 10 and beats 320 px with
  // 170, while 100 px lies below 150 and gives 10,000 - 100 = 9,900, so it loses to 320 px. A
  // missing width gives 10,000, the same as 10,150 px, and on that tie the earlier format stays
  // chosen.
  const Case cases[] = {
      {"160 against 320 px", Value::array({storyboard_format("a", 160, 50), storyboard_format("b", 320, 50)}), "a"},
      {"100 against 320 px: key 9,900 against 170",
       Value::array({storyboard_format("a", 100, 50), storyboard_format("b", 320, 50)}), "b"},
      {"100 sheets against 50, whatever the width",
       Value::array({storyboard_format("a", 150, 100), storyboard_format("b", 900, 50)}), "b"},
      {"120 sheets against 90", Value::array({storyboard_format("a", 150, 120), storyboard_format("b", 150, 90)}), "b"},
      {"equal keys keep their order: no width and 10,150 px",
       Value::array({storyboard_format("a", nullptr, 3), storyboard_format("b", 10150, 3)}), "a"},
      {"no width counts as 10,000", Value::array({storyboard_format("a", nullptr, 3), storyboard_format("b", 1, 3)}), "b"},
      {"a width as text counts as none",
       Value::array({storyboard_format("a", "150", 3), storyboard_format("b", 9999, 3)}), "b"},
      {"streams and sheetless storyboards are no candidates",
       Value::array({Value{{"format_id", "18"}, {"ext", "mp4"}, {"url", "https://m.example/18"}, {"width", 150}},
                     storyboard_format("empty", 150, 0), storyboard_format("c", 640, 2)}),
       "c"},
      {"an mhtml protocol alone makes a storyboard",
       Value::array({Value{{"format_id", "m"},
                           {"protocol", "mhtml"},
                           {"fragments", Value::array({Value{{"url", "https://x.example/a"}}})}}}),
       "m"},
      {"no storyboard", Value::array({Value{{"format_id", "18"}, {"ext", "mp4"}}}), "<unavailable: нет раскадровки>"},
      {"no formats", Value::array(), "<unavailable: нет раскадровки>"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen_id(described(c.formats)), c.chosen) << c.what;
  // The description comes from another program, so its shape is not assumed: an array in place of
  // the object, or text in place of the format list, ends in the same error as an empty list.
  EXPECT_EQ(chosen_id(Value::array()), "<unavailable: нет раскадровки>");
  EXPECT_EQ(chosen_id(Value{{"formats", "none"}}), "<unavailable: нет раскадровки>");

  // From 150 px upwards the key is the distance, 320 - 150 = 170. Below 150 it is 10,000 - width,
  // so a sheet with too small tiles ranks behind moderately large ones. Negative and missing
  // widths share the value 10,000.
  EXPECT_EQ(storyboard_width_key(Value{{"width", 320}}), 170u);
  EXPECT_EQ(storyboard_width_key(Value{{"width", 100}}), 9900u);
  EXPECT_EQ(storyboard_width_key(Value{{"width", 150}}), 0u);
  EXPECT_EQ(storyboard_width_key(Value{{"width", -5}}), 10000u);
  EXPECT_EQ(storyboard_width_key(Value::object()), 10000u);
}

TEST(StoryboardChoice, GeometryAndSheetLinks) {
  // Made with no sheets, because the fragments are set by hand below to cover each way a link can
  // be given.
  Value f = storyboard_format("sb", 160, 0);
  // A zero and a missing grid size must both become 1; otherwise a sheet would count as having no
  // tiles.
  f["columns"] = 0;
  f.erase("rows");
  f["height"] = 90;
  f["fps"] = 0.5;
  f["fragment_base_url"] = "https://sb.example/base/";
  // In order: a non-empty url is taken as it is, base or no base; an empty url falls back to base
  // plus path, query included; a path alone does the same; a path that is not text adds nothing,
  // which leaves the bare base.
  f["fragments"] = Value::array({Value{{"url", "https://other.example/0.jpg"}}, Value{{"url", ""}, {"path", "M1.jpg?sig=1"}},
                                 Value{{"path", "M2.jpg"}}, Value{{"path", 7}}});
  auto plan = choose_storyboard(described(Value::array({f}))).plan;
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->cols, 1u) << "columns 0";
  EXPECT_EQ(plan->rows, 1u) << "rows missing";
  EXPECT_EQ(plan->fw, 160u);
  EXPECT_EQ(plan->fh, 90u);
  EXPECT_EQ(plan->fps, 0.5);
  EXPECT_EQ(plan->urls, (std::vector<std::string>{"https://other.example/0.jpg", "https://sb.example/base/M1.jpg?sig=1",
                                                  "https://sb.example/base/M2.jpg", "https://sb.example/base/"}));

  f["columns"] = "5";
  f["rows"] = 3;
  // 2^32 + 48 does not fit the plan's 32-bit width and comes out as 48. As this is the only format
  // offered, its width key cannot change the choice.
  f["width"] = 4294967296ull + 48;  // the low 32 bits
  f.erase("fragment_base_url");
  plan = choose_storyboard(described(Value::array({f}))).plan;
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->cols, 1u) << "columns as text";
  EXPECT_EQ(plan->rows, 3u);
  EXPECT_EQ(plan->fw, 48u);
  EXPECT_EQ(plan->urls[2], "M2.jpg") << "no base: the path alone";
}

// With a frame rate the interval is 1 / fps and the count is fps times duration, rounded up and
// capped at cols x rows x sheets. Without one, all tiles are used and the duration is divided
// among them.
TEST(StoryboardTiles, CountAndIntervalFromTheFrameRateElseTheDuration) {
  struct Case {
    std::uint32_t cols, rows;
    std::size_t sheets;
    double fps, duration;
    std::uint32_t n;
    double interval;
  };
  const Case cases[] = {
      {5, 5, 10, 0.5, 61, 31, 2.0},     // ceil(30.5)
      {5, 5, 2, 0, 100, 50, 2.0},       // no frame rate: the duration over all tiles
      {5, 5, 2, 0, 0, 50, 0.0},         // neither
      {5, 5, 1, 2, 0, 25, 0.5},         // no duration: every tile
      {5, 5, 1, 1, 1000, 25, 1.0},      // more frames than tiles
      {1, 1, 3, 10, 0.01, 1, 0.1},      // ceil(0.1) = 1
      {1, 1, 3, 1e-12, 1e-3, 1, 1e12},  // a count of 0 is raised to 1
      {65536, 65536, 1, 0, 10, 0, 0.0}, // 32-bit arithmetic wraps to no tiles: no interval either
  };
  for (const auto& c : cases) {
    const auto tiles = storyboard_tiles(c.cols, c.rows, c.sheets, c.fps, c.duration);
    EXPECT_EQ(tiles.n, c.n) << c.fps << " fps, " << c.duration << " s";
    // Compared with a tolerance of a few units in the last place, since quotients such as 1 / 10
    // and 1 / 1e-12 have no exact binary form.
    EXPECT_DOUBLE_EQ(tiles.interval, c.interval) << c.fps << " fps, " << c.duration << " s";
  }
}

// The id comes from the description and becomes a folder name, so separators and dots must go:
// "sb-2/../x" turns into "sb2x" and cannot climb out of the key's folder.
TEST(StoryboardFolder, FormatIdKeepsAsciiLettersAndDigits) {
  const fs::path w = "/w";
  EXPECT_EQ(storyboard_folder(w, "0123456789abcdef", "sb-2/../x"), "/w/sb/0123456789abcdef/sb2x");
  // Nothing is left of this id, and the result is the key's folder itself without a trailing
  // slash; paths with and without one compare as different.
  EXPECT_EQ(storyboard_folder(w, "0123456789abcdef", "--/."), "/w/sb/0123456789abcdef");
  // The letter é is two bytes in UTF-8, and both are dropped because neither is ASCII.
  EXPECT_EQ(storyboard_folder(w, "0123456789abcdef", "sb\xc3\xa9"), "/w/sb/0123456789abcdef/sb");
}

// Four threads compete for "a" and four for "b". Only the "a" threads are counted, since a holder
// of "b" may rightly overlap with them.
TEST(KeyLocks, OneHolderPerKeyAndEntriesGoWithTheirLastUser) {
  KeyLocks locks;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // The returned hold must stay in a named variable: it keeps the key until the lambda ends,
      // which covers the whole counted section.
      const auto hold = locks.hold(t % 2 == 0 ? "a" : "b");
      if (t % 2 == 0) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        // Stretches the time inside the section, so that threads would overlap and push the
        // maximum above 1 if the key did not keep them apart.
        std::this_thread::sleep_for(5ms);
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  // Entries have to go with their last user, or the table would grow by one for every key ever
  // held.
  EXPECT_EQ(locks.size(), 0u);
}

// The command against the loopback media server: ten real JPEG sheets of a test pattern
// (sheet-M0.jpg ... sheet-M9.jpg), a copy under an upper-case WEBP name and one without an
// extension.
class StoryboardCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server's www folder lies inside this scratch folder, so the folder is made first and
    // deleted last.
    media_folder_ = new zv::testing::ScratchDir("zv-sb-media");
    media_ = new MediaServerProcess(media_folder_->path() / "www", {"--sheets", "sheet", "10"});
    // The copies carry the bytes of sheets 0 and 1, which lets a test tell by content which file
    // was fetched under the odd name.
    fs::copy_file(media_->folder() / "sheet-M0.jpg", media_->folder() / "sheet.WEBP");
    fs::copy_file(media_->folder() / "sheet-M1.jpg", media_->folder() / "plain");
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves from.
    delete media_;
    delete media_folder_;
  }

  // The query steers the server: the tests use "?status=403" to get that answer and
  // "?delay_ms=150" to slow one down.
  static std::string sheet_url(std::size_t i, const std::string& query = "") {
    return media_->media_url("sheet-M" + std::to_string(i) + ".jpg") + query;
  }
  static std::string sheet_bytes(std::size_t i) {
    return files::read_file(media_->folder() / ("sheet-M" + std::to_string(i) + ".jpg")).value();
  }
  // A storyboard description whose sheets are these links.
  static Value description(const std::vector<std::string>& urls, Value extra = Value::object()) {
    Value fragments = Value::array();
    for (const auto& u : urls) fragments.push_back(Value{{"url", u}});
    // The figures are fixed so that the tests can count on them: 0.5 fps over 61 s makes 31 tiles
    // two seconds apart, on sheets of 25.
    const Value format = {{"format_id", "sb-1"}, {"format_note", "storyboard"}, {"ext", "mhtml"}, {"protocol", "mhtml"},
                          {"width", 80}, {"height", 45}, {"columns", 5}, {"rows", 5}, {"fps", 0.5}, {"fragments", fragments}};
    Value d = {{"duration", 61}, {"formats", Value::array({format})}};
    // Copied last, so an extra field also replaces one set above, not just adds to them.
    for (const auto& [k, v] : extra.items()) d[k] = v;
    return d;
  }
  static std::vector<std::string> sheet_urls(std::size_t count, const std::string& query = "") {
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < count; ++i) urls.push_back(sheet_url(i, query));
    return urls;
  }

  // Stands for an earlier probe of the link: the command looks its description up by key, so no
  // yt-dlp run is needed to prepare a test.
  void put_cache(const Value& d) { put_file(cache(), json::to_json_text(d)); }
  static void put_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // A failed ASSERT leaves only this helper, not the test that called it; it also requires the
    // helper to return void.
    ASSERT_TRUE(files::write_file(file, text));
  }
  fs::path cache() const { return probe_cache_path(rig.w, key); }
  fs::path folder() const { return storyboard_folder(rig.w, key, "sb-1"); }
  zv::testing::Answer storyboard(const std::string& k) {
    return rig.h.call("linkdl_storyboard", Value{{"key", k}});
  }
  // Counts sheet downloads of any name, while requests outside /media/ are left out.
  std::size_t sheet_requests() const {
    std::size_t n = 0;
    for (const auto& r : media_->requests()) n += r["path"].get<std::string>().starts_with("/media/") ? 1 : 0;
    return n;
  }

  // The server outlives the single test, and without this the request counts would include those
  // of earlier tests.
  void SetUp() override { media_->forget_requests(); }

  static zv::testing::ScratchDir* media_folder_;
  static MediaServerProcess* media_;
  ProbeRig rig;
  const std::string link = "https://video.example/watch?v=sb";
  // Computed from link, so it has to be declared after it: members are initialised in order of
  // declaration.
  const std::string key = probe_key(link);
};

zv::testing::ScratchDir* StoryboardCommand::media_folder_ = nullptr;
MediaServerProcess* StoryboardCommand::media_ = nullptr;

TEST_F(StoryboardCommand, FetchesTheSheetsOnceAndAnswersTheGrid) {
  put_cache(description(sheet_urls(10)));
  const auto answer = storyboard(key);
  ASSERT_TRUE(answer.ok) << answer.value;
  std::vector<std::string> keys;
  // Collected in the order the answer lists them, so the comparison below fixes the order of the
  // fields as well as their names.
  for (const auto& [k, v] : answer.value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"sheets", "cols", "rows", "fw", "fh", "n", "interval"}));
  EXPECT_EQ(answer.value["cols"], 5);
  EXPECT_EQ(answer.value["rows"], 5);
  EXPECT_EQ(answer.value["fw"], 80);
  EXPECT_EQ(answer.value["fh"], 45);
  EXPECT_EQ(answer.value["n"], 31) << "fps 0.5 over 61 s";
  EXPECT_EQ(answer.value["interval"], 2.0);
  ASSERT_EQ(answer.value["sheets"].size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    const fs::path sheet = folder() / (std::to_string(i) + ".jpg");
    EXPECT_EQ(answer.value["sheets"][i], sheet.string());
    EXPECT_EQ(files::read_file(sheet).value(), sheet_bytes(i)) << i;
    // No .download file may remain beside a finished sheet.
    EXPECT_FALSE(fs::exists(folder() / (std::to_string(i) + ".download")));
  }
  EXPECT_EQ(sheet_requests(), 10u);

  // A repeated call fetches nothing.
  const auto again = storyboard(key);
  EXPECT_EQ(again.value, answer.value);
  // The count is still that of the first call, so the second answer was built from the sheets on
  // disk.
  EXPECT_EQ(sheet_requests(), 10u);
}

TEST_F(StoryboardCommand, ExtensionsFromTheLinkAndTheBaseWithAPath) {
  // The extension is taken from the link's path and lowered, so ".WEBP" gives 0.webp and the
  // ".PNG" inside the query is ignored. A name without an extension is stored as .jpg.
  Value d = description({media_->media_url("sheet.WEBP?sig=A.PNG"), media_->media_url("plain")});
  d["formats"][0]["fragment_base_url"] = media_->base() + "/media/";
  // This fragment has no url, so its link is the base set above plus the path; the two with a url
  // do not use the base.
  d["formats"][0]["fragments"].push_back(Value{{"path", "sheet-M2.jpg"}});
  put_cache(d);
  const auto answer = storyboard(key);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["sheets"], (Value{(folder() / "0.webp").string(), (folder() / "1.jpg").string(),
                                           (folder() / "2.jpg").string()}));
  EXPECT_EQ(files::read_file(folder() / "1.jpg").value(), sheet_bytes(1));
  EXPECT_EQ(files::read_file(folder() / "2.jpg").value(), sheet_bytes(2)) << "base + path";
}

TEST_F(StoryboardCommand, AnEmptySheetOnDiskIsFetchedAgainAndAFullOneIsNot) {
  put_cache(description(sheet_urls(2)));
  fs::create_directories(folder());
  // These four letters are no JPEG, yet the file is kept: a sheet on disk is judged by being
  // non-empty, not by its content. A file must therefore get its final name only when it is
  // complete.
  ASSERT_TRUE(files::write_file(folder() / "0.jpg", "kept"));
  ASSERT_TRUE(files::write_file(folder() / "1.jpg", ""));
  const auto answer = storyboard(key);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(files::read_file(folder() / "0.jpg").value(), "kept");
  EXPECT_EQ(files::read_file(folder() / "1.jpg").value(), sheet_bytes(1));
  EXPECT_EQ(media_->requests_for("/media/sheet-M0.jpg"), 0u);
  EXPECT_EQ(media_->requests_for("/media/sheet-M1.jpg"), 1u);
}

TEST_F(StoryboardCommand, SomeSheetsMissingLeaveEmptyEntriesAndALogLine) {
  std::vector<std::string> urls = sheet_urls(10);
  // The server has no files of these names and answers 404, while the other seven links stay good.
  for (std::size_t i : {2, 5, 9}) urls[i] = media_->media_url("missing-" + std::to_string(i) + ".jpg");
  put_cache(description(urls));
  ::testing::internal::CaptureStdout();
  const auto answer = storyboard(key);
  // Ends the capture before the first assertion, because a failing ASSERT would otherwise leave
  // the test with stdout still redirected.
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok) << answer.value;
  std::size_t paths = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool missing = i == 2 || i == 5 || i == 9;
    // A missing sheet keeps its place as an empty string, so the later ones do not shift: sheet 3
    // is still at index 3 although sheet 2 is gone.
    EXPECT_EQ(answer.value["sheets"][i], missing ? "" : (folder() / (std::to_string(i) + ".jpg")).string()) << i;
    paths += missing ? 0 : 1;
  }
  EXPECT_EQ(paths, 7u);
  // The failures are gathered into one line with their number and the reason, not logged sheet by
  // sheet.
  EXPECT_NE(log.find("linkdl: раскадровка — 3 листов не скачалось (HTTP 404)"), std::string::npos) << log;
}

TEST_F(StoryboardCommand, EverySheetFailingIsANetworkFailureUnless403) {
  put_cache(description(sheet_urls(3, "?status=404")));
  auto answer = storyboard(key);
  ASSERT_FALSE(answer.ok);
  // A failing command answers with the error object as JSON text, so the expected object is turned
  // into text as well.
  EXPECT_EQ(answer.value, json::to_json_text(Value{{"err", "network"},
                                                   {"err_text", "Нет связи с сайтом — проверьте интернет и попробуйте ещё раз"},
                                                   {"why", ""}}));
  EXPECT_TRUE(rig.calls().empty()) << "no probe for a 404";

  // Nothing is expected to listen on port 1, so the connection itself fails and there is no HTTP
  // status at all; that too has to end as "network".
  put_cache(description({"http://127.0.0.1:1/closed.jpg"}));
  answer = storyboard(key);
  EXPECT_EQ(testing::error_object(answer)["err"], "network");
}

// When all sheets answer 403, the links are taken as expired: the command probes the page link
// from the cached description, stores the new description and tries the sheets once more.
TEST_F(StoryboardCommand, All403ProbeTheLinkOnceMoreAndFetchAgain) {
  struct Case {
    const char* what;
    Value extra;               // the expired description's link fields
    bool fresh_sheets_work;    // what the new probe describes
    const char* reprobed;      // the link yt-dlp is given ("" none)
    const char* err;           // "" for success
  };
  // original_url goes first, which the first case shows by giving a different webpage_url. An
  // empty original_url falls through to webpage_url, and a webpage_url that is not text counts as
  // no link.
  const Case cases[] = {
      {"original_url", {{"original_url", "https://video.example/watch?v=sb"}, {"webpage_url", "https://other.example/"}},
       true, "https://video.example/watch?v=sb", ""},
      {"webpage_url when original_url is empty", {{"original_url", ""}, {"webpage_url", "https://video.example/watch?v=sb"}},
       true, "https://video.example/watch?v=sb", ""},
      {"a second 403 is answered as it is", {{"original_url", "https://video.example/watch?v=sb"}}, false,
       "https://video.example/watch?v=sb", "gone"},
      {"no link to probe", {{"webpage_url", 5}}, false, "", "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A rig of its own for each case keeps the sheets, cache and yt-dlp calls of one case out of
    // the next. The fixture's key still fits, since it is computed from the link alone.
    ProbeRig each;
    const fs::path cache_file = probe_cache_path(each.w, key);
    put_file(cache_file, json::to_json_text(description(sheet_urls(4, "?status=403"), c.extra)));
    // What the new probe will return. Its title differs from the cached description, which has
    // none, so the cache file shows later which of the two it holds.
    const Value fresh = description(c.fresh_sheets_work ? sheet_urls(4) : sheet_urls(4, "?status=403"),
                                    {{"original_url", "https://video.example/watch?v=sb"}, {"title", "fresh"}});
    each.serve("https://video.example/watch?v=sb", ProbeRig::describe(fresh));
    const auto answer = each.h.call("linkdl_storyboard", Value{{"key", key}});
    EXPECT_EQ(answer.ok, std::string(c.err).empty()) << answer.value;
    if (!answer.ok) {
      EXPECT_EQ(testing::error_object(answer),
                (Value{{"err", c.err}, {"err_text", "Разбор ссылки устарел — вставьте ссылку ещё раз"}, {"why", ""}}));
    } else {
      EXPECT_EQ(answer.value["sheets"][3], (storyboard_folder(each.w, key, "sb-1") / "3.jpg").string());
    }
    const auto calls = each.calls();
    if (std::string(c.reprobed).empty()) {
      EXPECT_TRUE(calls.empty());
      EXPECT_TRUE(fs::exists(cache_file)) << "kept when there is nothing to probe";
    } else {
      // Holds for the case with a second 403 too: the command does not go round again.
      ASSERT_EQ(calls.size(), 1u) << "one probe per call";
      // The link is the last argument on the yt-dlp command line.
      EXPECT_EQ(calls[0].back(), c.reprobed);
      // The new description replaces the old one in the cache even when its sheets fail as well.
      EXPECT_EQ(json::parse_json(files::read_file(cache_file).value()).value()["title"], "fresh");
    }
  }
}

TEST_F(StoryboardCommand, KeysDescriptionsAndFolderFailures) {
  const std::string gone = json::to_json_text(
      Value{{"err", "gone"}, {"err_text", "Разбор ссылки устарел — вставьте ссылку ещё раз"}, {"why", ""}});
  put_cache(description(sheet_urls(1)));
  // A key is 16 hex digits. These are one digit short, 16 characters with a "g" at the end, one
  // digit too long, and empty.
  for (const std::string& bad : {key.substr(0, 15), key.substr(0, 15) + "g", key + "0", std::string()}) {
    const auto answer = storyboard(bad);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, gone) << bad;
  }
  EXPECT_EQ(sheet_requests(), 0u) << "no job for a malformed key";
  // A malformed key must be turned down before the work folder is touched, as it would become part
  // of a path.
  EXPECT_FALSE(fs::exists(rig.w / "sb"));

  EXPECT_EQ(storyboard("0123456789ABCDEF").value, gone) << "a well-formed key without a description";
  put_file(cache(), "{not json");
  EXPECT_EQ(storyboard(key).value, gone) << "an unreadable description";

  // Without the argument the call fails in the argument check, with a plain message in place of
  // the err object.
  const auto missing = rig.h.call("linkdl_storyboard", Value::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("invalid args `key` for command `linkdl_storyboard`"),
            std::string::npos)
      << missing.value;

  put_cache(Value{{"formats", Value::array({Value{{"format_id", "18"}, {"ext", "mp4"}, {"url", sheet_url(0)}}})}});
  // The choice's own detail, that there is no storyboard, does not reach the answer: why stays
  // empty.
  EXPECT_EQ(testing::error_object(storyboard(key)),
            (Value{{"err", "unavailable"}, {"err_text", "Видео недоступно: его удалили или ссылка неверная"}, {"why", ""}}));

  put_cache(description(sheet_urls(1)));
  // A plain file under this name prevents the sheet folder from being created. It stays in the way
  // of later fetches in this rig, so this step comes last.
  ASSERT_TRUE(files::write_file(rig.w / "sb", "a file where the folder goes"));
  EXPECT_EQ(testing::error_object(storyboard(key))["err"], "disk");
}

TEST_F(StoryboardCommand, TwoCallsForOneKeyAtOnceFetchEachSheetOnce) {
  // The delay keeps the first call busy long enough for the second to arrive while sheets are
  // still being fetched.
  put_cache(description(sheet_urls(8, "?delay_ms=150")));
  auto first = rig.h.send("linkdl_storyboard", Value{{"key", key}});
  auto second = rig.h.send("linkdl_storyboard", Value{{"key", key}});
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a.ok) << a.value;
  ASSERT_TRUE(b.ok) << b.value;
  EXPECT_EQ(a.value, b.value);
  for (std::size_t i = 0; i < 8; ++i) {
    // One request per sheet means that the later call waited for the key and then found the files
    // on disk.
    EXPECT_EQ(media_->requests_for("/media/sheet-M" + std::to_string(i) + ".jpg"), 1u) << i;
    EXPECT_EQ(files::read_file(folder() / (std::to_string(i) + ".jpg")).value(), sheet_bytes(i)) << i;
  }
  EXPECT_EQ(rig.store().storyboard_fetches().size(), 0u);
}

// The fixture the page's own tests show a storyboard with: a probed link whose description names
// a 20 s clip and its sheets on the media server (the fake yt-dlp puts the server's address in).
TEST(StoryboardFixture, TheStoryboardSiteLinkProbesAndShowsTheClipsSheets) {
  // Declared before the server and therefore destroyed after it, as the server's folder lies
  // inside.
  zv::testing::ScratchDir media_folder("zv-sb-clip");
  MediaServerProcess media(media_folder.path() / "www", {"--clip", "clip.mp4", "20", "--storyboard", "clip.mp4"});
  ProbeRig rig;
  const std::string link = "https://video.example/watch?v=storyboard";
  rig.serve(link, ProbeRig::describe(std::string(ZV_TESTDATA_DIR) + "/linkdl/storyboard_site.json"));
  // The server's address is known only at run time, so the scenario is read back after serve and
  // given a replacement for the placeholder address in the fixture.
  json::Value scenario = json::parse_json(files::read_file(rig.scenario_file).value()).value();
  scenario["replace"] = {{"http://media.invalid", media.base()}};
  ASSERT_TRUE(files::write_file(rig.scenario_file, json::to_json_text(scenario)));

  const auto probed = rig.probe(link);
  ASSERT_TRUE(probed.ok) << probed.value;
  EXPECT_EQ(probed.value["has_storyboard"], true);
  EXPECT_EQ(probed.value["duration"], 20.0);
  ASSERT_EQ(probed.value["qualities"].size(), 1u);
  EXPECT_EQ(probed.value["qualities"][0]["h"], 360);
  EXPECT_FALSE(probed.value["thumb"].get<std::string>().empty());

  // Uses the key from the probe's answer, so the command works on the description which that probe
  // stored, not on one written by the test.
  const auto answer = rig.h.call("linkdl_storyboard", Value{{"key", probed.value["key"]}});
  ASSERT_TRUE(answer.ok) << answer.value;
  // sb1 (80 px tiles) wins over sb0 (48 px); 20 s at one tile per 2 s is 10 of its 12 tiles.
  EXPECT_EQ(answer.value["cols"], 3);
  EXPECT_EQ(answer.value["rows"], 2);
  // Both widths lie below 150: 80 px gives the key 10,000 - 80 = 9,920 and 48 px gives 9,952, so
  // the wider tiles win.
  EXPECT_EQ(answer.value["fw"], 80);
  EXPECT_EQ(answer.value["fh"], 45);
  EXPECT_EQ(answer.value["n"], 10);
  EXPECT_EQ(answer.value["interval"], 2.0);
  ASSERT_EQ(answer.value["sheets"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string sheet = answer.value["sheets"][i];
    EXPECT_TRUE(sheet.ends_with("/sb1/" + std::to_string(i) + ".jpg")) << sheet;
    EXPECT_EQ(files::read_file(sheet).value(),
              files::read_file(media.folder() / ("clip-sb-M" + std::to_string(i) + ".jpg")).value());
  }
}

}  // namespace
}  // namespace zv::linkdl
