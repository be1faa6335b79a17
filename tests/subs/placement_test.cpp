/*
 * Checks how a project's subtitles are handed to the timeline, as rendered clips or as titles, by
 * recording the bridge tasks and feeding back prepared answers. The outcome is read from
 * project.json: a track goes to placed, a failure to place_err, and the stored track is sent along
 * with the next task. Answers are used up in order, one for each task, so a test lists them in the
 * order of its calls. The remaining tests cover the rescaling of title frames, the copying of
 * catalogue fonts and the location of the user's font folder.
 */
#include "subs/placement.h"

#include <gtest/gtest.h>

#include "platform/user_fonts.h"
#include "subs/project_store.h"
#include "tests/subs/subs_fixture.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using testing::SubsFixture;

// Dereferences the result unchecked, so the text has to be valid JSON.
json::Value parse(std::string_view text) { return *json::parse_json(text); }

// Bridge tasks answered from a queue, every task recorded; fonts go to a scratch folder.
struct PlaceFixture : SubsFixture {
  std::vector<std::pair<std::string, json::Value>> tasks;
  std::vector<Result<json::Value>> answers;
  int refreshes = 0;
  // Initialised after the SubsFixture base is built, which is what lets it call make_project here.
  fs::path folder = make_project("p", R"({"name": "N"})");

  PlaceFixture() {
    state.bridge_task = [this](std::string_view op, const json::Value& args) -> Result<json::Value> {
      tasks.emplace_back(std::string(op), args);
      // With no answer left the bridge counts as offline, so an unplanned task ends in an error
      // and is still recorded.
      if (answers.empty()) return error("offline");
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    state.fonts_dir = [this] { return std::optional(fonts()); };
    state.refresh_fonts = [this](const fs::path& dir) {
      EXPECT_EQ(dir, fonts());
      ++refreshes;
    };
    write(studio() / "subs" / "styles.json", "{}");
  }
  fs::path fonts() const { return scratch.path() / "home-fonts"; }
  // Returns what the body printed. GoogleTest allows one stdout capture at a time, so these calls
  // must not be nested.
  std::string captured(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST(SubsPlacement, ClipsRememberTheirTrackAndFailuresAreStored) {
  PlaceFixture f;
  f.write(f.folder / "timeline.json", R"({"fps": 29.97})");
  f.write(f.folder / "job" / "job.json", R"({"fps": 29.97})");
  f.write(f.folder / "clips.tsv", "/c/1.mov\t10\t15\n");

  // Four answers for five calls: the last call finds no clips.tsv and sends no task.
  f.answers = {parse(R"({"track": "V2"})"), parse(R"({"track": "V2"})"), error("no_project"), parse("{}")};
  place_subtitle_clips(f.state, "p", f.folder);  // first: no track yet
  ASSERT_EQ(f.tasks.size(), 1u);
  EXPECT_EQ(f.tasks[0].first, "subs_sync");
  EXPECT_EQ(f.tasks[0].second["track"], "");
  EXPECT_EQ(read_project(f.folder).dump(), R"({"name":"N","placed":"V2","place_err":"","lost_edits":0})");

  place_subtitle_clips(f.state, "p", f.folder);  // second: the same track again
  EXPECT_EQ(f.tasks[1].second["track"], "V2");

  const auto log = f.captured([&] { place_subtitle_clips(f.state, "p", f.folder); });
  // The bridge's "no_project" is stored as "no_timeline". The old track name stays in placed, so
  // the next attempt still aims at it.
  EXPECT_EQ(read_project(f.folder)["place_err"], "no_timeline");
  EXPECT_EQ(read_project(f.folder)["placed"], "V2");
  EXPECT_NE(log.find("subs: p — клипы не поставились на таймлайн: no_timeline"), std::string::npos) << log;

  place_subtitle_clips(f.state, "p", f.folder);  // an answer without a track
  // Without a track in the answer the default name is stored, even though "V2" was sent; the
  // earlier error is cleared.
  EXPECT_EQ(read_project(f.folder)["placed"], "Субтитры");
  EXPECT_EQ(read_project(f.folder)["place_err"], "");

  fs::remove(f.folder / "clips.tsv");
  f.captured([&] { place_subtitle_clips(f.state, "p", f.folder); });
  EXPECT_EQ(read_project(f.folder)["place_err"], "no_out");
  EXPECT_EQ(f.tasks.size(), 4u);  // nothing to place: no task
}

TEST(SubsPlacement, TitlesAreRescaledToTheTimelinesRate) {
  const auto titles = parse(R"({"fps": 25, "clips": [{"frame": 10, "frames": 15, "l1": "a"},
                                                     {"frame": -4, "frames": 0.2}, {"l1": "no frames"}, 7]})");
  // A rate of 25.004 counts as equal to 25, and a rate of 0 cannot be scaled to, so in both cases
  // the clips come back untouched, even the negative frame.
  EXPECT_EQ(scaled_titles(titles, 25.004).dump(), titles["clips"].dump());
  EXPECT_EQ(scaled_titles(titles, 0).dump(), titles["clips"].dump());
  // The factor is 29.97 / 25 = 1.1988: frame 10 gives 11.988, rounded to 12, and 15 frames give
  // 17.982, rounded to 18. A start is at least 0 and a length at least 1, which also fills in
  // missing values. The 7 is not an object and passes through.
  EXPECT_EQ(scaled_titles(titles, 29.97).dump(),
            R"([{"frame":12,"frames":18,"l1":"a"},{"frame":0,"frames":1},{"l1":"no frames","frame":0,"frames":1},7])");
  EXPECT_EQ(scaled_titles(parse(R"({"fps": 25, "clips": {}})"), 50).dump(), "[]");
  // 1e300 / 1e-300 is beyond the range of a double, and the resulting numbers are dumped as null.
  EXPECT_EQ(scaled_titles(parse(R"({"fps": 1e-300, "clips": [{"frame": 1e300, "frames": 1}]})"), 1e300).dump(),
            R"([{"frame":null,"frames":null}])");
}

TEST(SubsPlacement, TitlesTaskAndItsOutcome) {
  PlaceFixture f;
  f.write(f.studio() / "subs" / "styles.json", R"({"bin": "Мои шаблоны"})");
  f.write(f.folder / "timeline.json", R"({"fps": 25})");
  f.write(f.folder / "titles.json", R"({"fps": 25, "template": {"t": 1}, "clips": [{"frame": 3, "frames": 4}]})");
  // The 2.5 is not a whole number, so lost_edits is stored as 0, while kept_edits keeps its 2.
  f.answers = {parse(R"({"track": "V4", "kept_edits": 2, "lost_edits": 2.5})"), error("no_template")};
  place_subtitle_titles(f.state, "p", f.folder, true);
  ASSERT_EQ(f.tasks.size(), 1u);
  EXPECT_EQ(f.tasks[0].first, "subs_titles");
  const auto& args = f.tasks[0].second;
  // Comparing dumps checks the order of the keys as well as their values. Both rates are 25, so
  // the clip keeps its numbers.
  EXPECT_EQ(args.dump(), json::Value({{"titles", parse(R"([{"frame": 3, "frames": 4}])")},
                                      {"tpl", parse(R"({"t": 1})")},
                                      {"tbin", "Мои шаблоны"},
                                      {"drb", (f.studio() / "subs" / "Zelvo Субтитры.drb").string()},
                                      {"fonts", json::Value::array()},
                                      {"keep", true},
                                      {"name", "Субтитры"},
                                      {"track", ""}})
                             .dump());
  EXPECT_EQ(read_project(f.folder).dump(),
            R"({"name":"N","placed":"V4","place_err":"","kept_edits":2,"lost_edits":0})");

  const auto log = f.captured([&] { place_subtitle_titles(f.state, "p", f.folder, false); });
  EXPECT_EQ(f.tasks[1].second["track"], "V4");
  EXPECT_EQ(f.tasks[1].second["tpl"], parse(R"({"t": 1})"));
  EXPECT_EQ(read_project(f.folder)["place_err"], "no_template");
  EXPECT_EQ(read_project(f.folder)["placed"], "V4");
  EXPECT_NE(log.find("subs: p — не поставились на таймлайн: no_template"), std::string::npos) << log;

  fs::remove(f.folder / "titles.json");
  fs::remove(f.studio() / "subs" / "styles.json");
  // With titles.json and styles.json gone a task is still sent, with an empty title list, an empty
  // template and the default bin name.
  f.answers = {parse("{}")};
  place_subtitle_titles(f.state, "p", f.folder, false);
  EXPECT_EQ(f.tasks[2].second["titles"], json::Value::array());
  EXPECT_EQ(f.tasks[2].second["tpl"], "");
  EXPECT_EQ(f.tasks[2].second["tbin"], "Zelvo Субтитры");
  EXPECT_EQ(read_project(f.folder)["placed"], "Субтитры");
  EXPECT_EQ(read_project(f.folder)["kept_edits"], 0);
}

TEST(SubsPlacement, FontsAreInstalledWithoutTouchingTheUsersOwn) {
  PlaceFixture f;
  const auto subs = f.studio() / "subs";
  // The first row ends in CR LF and is still accepted. A row whose file is absent from the
  // catalogue, or that has only two columns, installs nothing.
  f.write(subs / "fonts.tsv",
          "New.ttf\tNew\tNew Regular\r\n"
          "x/Evil.ttf\tEvil\tEvil\n"  // no path separators
          "Same.ttf\tSame\tSame Bold\n"
          "Mine.ttf\tMine\tMine\n"
          "Missing.ttf\tGone\tGone\n"
          "Two.ttf\tcolumns\n");
  f.write(subs / "fonts" / "New.ttf", "new-font");
  f.write(subs / "fonts" / "Same.ttf", "same");
  f.write(subs / "fonts" / "Mine.ttf", "catalogue's");
  f.write(subs / "fonts" / "Two.ttf", "2");
  // Files are compared by size, not content: "same" and "SAME" both have 4 bytes, while
  // "catalogue's" has 11 and "the user's" 10.
  f.write(f.fonts() / "Same.ttf", "SAME");      // same size: already installed
  f.write(f.fonts() / "Mine.ttf", "the user's");  // another size: the user's own font
  f.answers = {parse("{}"), parse("{}")};
  const auto log = f.captured([&] { place_subtitle_titles(f.state, "p", f.folder, false); });
  // The task lists the fonts that are in place, whether just copied or found there. Mine.ttf is
  // left out because the installed file is a different one.
  EXPECT_EQ(f.tasks[0].second["fonts"], json::Value({(f.fonts() / "New.ttf").string(), (f.fonts() / "Same.ttf").string()}));
  EXPECT_EQ(zv::testing::read_text(f.fonts() / "New.ttf"), "new-font");
  EXPECT_EQ(zv::testing::read_text(f.fonts() / "Same.ttf"), "SAME");
  EXPECT_EQ(zv::testing::read_text(f.fonts() / "Mine.ttf"), "the user's");
  EXPECT_FALSE(fs::exists(f.fonts() / "Evil.ttf"));
  EXPECT_FALSE(fs::exists(f.fonts() / "Two.ttf"));
  EXPECT_NE(log.find("Mine.ttf"), std::string::npos) << log;
  EXPECT_EQ(f.refreshes, 1);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.fonts())) ++entries;
  EXPECT_EQ(entries, 3u);  // no temporary left behind

  place_subtitle_titles(f.state, "p", f.folder, false);  // nothing new to copy: no refresh
  EXPECT_EQ(f.tasks[1].second["fonts"].size(), 2u);
  EXPECT_EQ(f.refreshes, 1);
}

TEST(UserFonts, TheFolderIsUnderTheDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv. The
  // old value is put back below, so later tests see the environment unchanged.
  const std::string keep = saved ? saved : "";
  setenv("XDG_DATA_HOME", "/tmp/zv-data-home", 1);
  EXPECT_EQ(platform::user_fonts_dir(), fs::path("/tmp/zv-data-home/fonts"));
  if (saved) setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace zv::subs
