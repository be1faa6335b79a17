/*
 * Pins down how subtitle projects are kept on disk: which ids are accepted, how project.json is
 * read, changed and written, and what summary is built from the folder. A test builds its own
 * SubsFixture, lays files in a scratch projects folder with make_project and write, calls the
 * store and then looks at the answer or at the bytes left on disk. The summary joins three
 * sources: project.json, the size document beside it and the set of running jobs in the shared
 * state. Changes to a record pass through update_project or the setters, and the last tests check
 * that they lose no data.
 */
#include "subs/project_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "records/record.h"
#include "subs/job_queue.h"
#include "tests/subs/subs_fixture.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using testing::SubsFixture;

TEST(ProjectStore, ProjectDirRefusesUnsafeIdsAndMissingProjects) {
  SubsFixture f;
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", "name.", "name ", std::string(121, 'x')}) {
    auto dir = project_dir(f.state, id);
    ASSERT_FALSE(dir) << id;
    EXPECT_EQ(dir.error(), "bad_id") << id;
  }
  // An acceptable id without a project answers "gone", so callers can tell a malformed id from a
  // project that is not there.
  EXPECT_EQ(project_dir(f.state, "missing").error(), "gone");
  // Creates project.json as a folder. The name exists but is no file, so the id still counts as
  // having no project.
  fs::create_directories(f.projects() / "folder-json" / "project.json");
  EXPECT_EQ(project_dir(f.state, "folder-json").error(), "gone");
  const auto folder = f.make_project("Клип 1");
  ASSERT_TRUE(project_dir(f.state, "Клип 1"));
  EXPECT_EQ(*project_dir(f.state, "Клип 1"), folder);
  // With the 121 letters refused above, this fixes the limit: 120 letters pass the id check and
  // fail only because there is no such folder.
  EXPECT_TRUE(project_dir(f.state, std::string(120, 'x')).error() == "gone");
}

TEST(ProjectStore, ReadProjectGivesAnEmptyObjectForAnythingButAnObject) {
  SubsFixture f;
  // Valid JSON of another type, text after a complete object, a cut object and an empty file end
  // the same way, so a caller can look up keys without first checking what it got.
  for (const std::string text : {"[1, 2]", "{\"a\": 1} x", "{\"a\": ", "\"text\"", ""}) {
    const auto folder = f.make_project("p", text);
    EXPECT_EQ(read_project(folder), json::Value::object()) << text;
  }
  EXPECT_EQ(read_project(f.projects() / "none"), json::Value::object());
}

TEST(ProjectStore, SaveKeepsKeyOrderAndIndentsByTwoSpaces) {
  SubsFixture f;
  const auto folder = f.make_project("p");
  auto project = *json::parse_json(R"({"name": "Клип", "state": "new", "media": "/m.mp4", "n": {"a": [1]}})");
  save_project(folder, project);
  EXPECT_EQ(zv::testing::read_text(folder / "project.json"),
            "{\n  \"name\": \"Клип\",\n  \"state\": \"new\",\n  \"media\": \"/m.mp4\",\n  \"n\": {\n    \"a\": [\n      1\n"
            "    ]\n  }\n}");
  EXPECT_EQ(read_project(folder).dump(), project.dump());
  // Nothing of the temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(ProjectStore, TimelineProjectNames) {
  struct Case {
    std::string project, timeline, name;
  };
  // Characters that cannot stand in a folder name become spaces, runs of blanks shrink to one and
  // trailing dots go. In the fifth case "..." joined to an empty name is "... — ", and only the
  // end is trimmed, so the leading dots stay. The fallback name appears when nothing is left. The
  // last case is cut to 110 characters, 100 + 3 + 7, counted as characters because the dash takes
  // three bytes in UTF-8.
  const Case cases[] = {
      {"Проект: лето", "Таймлайн 1", "Проект лето — Таймлайн 1"},
      {"", " Монтаж\t2 ", "Монтаж 2"},
      {"", "", "Таймлайн"},
      {"", "...", "Таймлайн"},
      {"...", "", "... —"},
      {"", "Конец...", "Конец"},
      {"", "a/b", "a b"},
      {std::string(100, 'p'), std::string(97, 't'), std::string(100, 'p') + " — " + std::string(7, 't')},
  };
  for (const auto& c : cases) EXPECT_EQ(timeline_project_name(c.project, c.timeline), c.name) << c.project << "|" << c.timeline;
}

TEST(ProjectStore, CanonicalPathTextResolvesLinksAndDots) {
  SubsFixture f;
  f.write(f.scratch.path() / "media" / "a.mp4", "x");
  fs::create_directory_symlink(f.scratch.path() / "media", f.scratch.path() / "link");
  // The expected path is built from the scratch path as given, so this holds only when the scratch
  // folder's own path contains no links.
  EXPECT_EQ(canonical_path_text(f.scratch.path() / "link" / ".." / "link" / "a.mp4"),
            (f.scratch.path() / "media" / "a.mp4").string());
  EXPECT_EQ(canonical_path_text(f.scratch.path() / "missing.mp4"), "");
}

TEST(ProjectStore, InfoHasTheTwentySixKeysInOrder) {
  SubsFixture f;
  const auto folder = f.make_project("p");
  const auto v = subs_job_to_json(subs_project_info(f.state, "p", folder));
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // The project is an empty object, so a key appears here even when the record says nothing about
  // it. Adding, dropping or moving a field of the summary has to be matched in this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "dir", "name", "media", "created", "recipe", "state", "err",
                                            "err_text", "heuristic", "dur", "w", "h", "fps", "out", "mov", "srt",
                                            "out_mtime", "running", "kind", "project", "timeline", "placed",
                                            "place_err", "lost_edits", "look_kind"}));
  EXPECT_EQ(v["kind"], "file");
  EXPECT_EQ(v["dur"], 0.0);
  EXPECT_EQ(v["w"], 0);
}

TEST(ProjectStore, InfoReadsTypedKeysAndTheSizeDocument) {
  SubsFixture f;
  // Values of the wrong type fall back instead of being converted: -1 for created gives 0, the
  // text "3" for lost_edits gives 0 and the number 5 for recipe gives "". An empty kind counts as
  // absent and reads "file".
  const auto folder = f.make_project("p", R"({"name": "N", "created": -1, "lost_edits": "3", "heuristic": true,
      "kind": "", "recipe": 5, "look_kind": "fx"})");
  // The brackets hold no valid JSON, so the figures come from timeline.json. A well-formed array
  // would have been taken as the document and given zeros.
  f.write(folder / "words.json", "[not an object]");
  f.write(folder / "timeline.json", R"({"dur": 12, "fps": 29.97, "w": 1920.5, "h": 1080})");
  auto info = subs_project_info(f.state, "p", folder);
  EXPECT_EQ(info.name, "N");
  EXPECT_EQ(info.created, 0u);
  EXPECT_EQ(info.lost_edits, 0);
  EXPECT_TRUE(info.heuristic);
  EXPECT_EQ(info.kind, "file");
  EXPECT_EQ(info.recipe, "");
  EXPECT_EQ(info.look_kind, "fx");
  EXPECT_EQ(info.dur, 12.0);
  EXPECT_EQ(info.fps, 29.97);
  EXPECT_EQ(info.w, 0u);
  EXPECT_EQ(info.h, 1080u);

  // A fraction is no valid created time, while lost_edits is signed and keeps its -4.
  f.write(folder / "project.json", R"({"created": 1.5, "lost_edits": -4})");
  info = subs_project_info(f.state, "p", folder);
  EXPECT_EQ(info.created, 0u);
  EXPECT_EQ(info.lost_edits, -4);
}

// Which document the figures come from, and what they are: words.json unless it is missing, no
// JSON or null; only its top level counts, a repeated key takes its last value.
TEST(ProjectStore, TheSizeDocumentIsWordsJsonUnlessItHoldsNothing) {
  SubsFixture f;
  const auto folder = f.make_project("p");
  // Four different figures show where a result came from: 1, 2, 3, 4 mean the fallback was read,
  // zeros mean words.json was chosen but held nothing usable.
  f.write(folder / "timeline.json", R"({"dur": 1, "fps": 2, "w": 3, "h": 4})");
  struct Case {
    std::optional<std::string> words;
    double dur, fps;
    std::uint32_t w, h;
  };
  // In the case with the repeated dur, h is 4294967297, which is 2^32 + 1 and keeps only its low
  // 32 bits, giving 1. The negative w and the quoted fps give 0 there, and they are not filled in
  // from timeline.json.
  const Case cases[] = {
      {std::nullopt, 1, 2, 3, 4},
      {"null", 1, 2, 3, 4},
      {R"({"dur": 5, "w": 6)", 1, 2, 3, 4},  // cut short
      {"{\"dur\": 5, \"t\": \"\xff\"}", 1, 2, 3, 4},  // not UTF-8
      {R"({"dur": 5} x)", 1, 2, 3, 4},
      {R"({"dur": 5,})", 1, 2, 3, 4},
      {"[1, 2]", 0, 0, 0, 0},
      {"7", 0, 0, 0, 0},
      {R"({"words": [{"dur": 9, "w": 9}], "dur": 5, "fps": 25, "w": 640, "h": 360})", 5, 25, 640, 360},
      {R"({"dur": 5, "dur": 6.5, "w": -1, "h": 4294967297, "fps": "25"})", 6.5, 0, 0, 1},
      {R"({"dur": 5e400})", 1, 2, 3, 4},  // out of range: no JSON for the reader either
  };
  for (const auto& c : cases) {
    // The cases share one folder, so the file has to be removed for the missing case; removing a
    // file that does not exist is no error.
    if (c.words) f.write(folder / "words.json", *c.words);
    else fs::remove(folder / "words.json");
    const auto info = subs_project_info(f.state, "p", folder);
    const auto label = c.words.value_or("<missing>");
    EXPECT_EQ(info.dur, c.dur) << label;
    EXPECT_EQ(info.fps, c.fps) << label;
    EXPECT_EQ(info.w, c.w) << label;
    EXPECT_EQ(info.h, c.h) << label;
  }
}

TEST(ProjectStore, ResultFileMovieAndSubtitleFile) {
  SubsFixture f;
  const auto folder = f.make_project("p");
  f.write(folder / "titles.json", "");
  f.write(folder / "out.mov", std::string(100, 'm'));
  auto info = subs_project_info(f.state, "p", folder);
  EXPECT_EQ(info.out, "");  // titles.json wins the choice and then fails the size test
  EXPECT_EQ(info.out_mtime, 0u);
  EXPECT_EQ(info.mov, (folder / "out.mov").string());
  EXPECT_EQ(info.srt, "");

  fs::remove(folder / "titles.json");
  f.write(folder / "out.mov.srt", "1\n");
  info = subs_project_info(f.state, "p", folder);
  EXPECT_EQ(info.out, (folder / "out.mov").string());
  // 1'600'000'000 seconds after the Unix epoch falls in September 2020, so a fresh file passes and
  // the 0 of a missing result does not.
  EXPECT_GT(info.out_mtime, 1'600'000'000u);
  EXPECT_EQ(info.srt, (folder / "out.mov.srt").string());
  // Both subtitle files now exist, and subs.srt is preferred to the one named after the movie.
  f.write(folder / "subs.srt", "1\n");
  EXPECT_EQ(subs_project_info(f.state, "p", folder).srt, (folder / "subs.srt").string());
}

TEST(ProjectStore, AStageLeftByAnEndedJobReadsStopped) {
  SubsFixture f;
  for (const std::string stage : {"queue", "words", "phrases", "titles", "place", "render"}) {
    const auto folder = f.make_project("p", R"({"state": ")" + stage + R"("})");
    EXPECT_EQ(subs_project_info(f.state, "p", folder).state, "stopped") << stage;
    // The same record now reads as its real stage, because membership in this set is what
    // separates a running job from one that ended midway.
    f.state.active_subs_jobs.insert("p");
    const auto info = subs_project_info(f.state, "p", folder);
    EXPECT_EQ(info.state, stage);
    EXPECT_TRUE(info.running);
    f.state.active_subs_jobs.clear();
    EXPECT_EQ(read_project(folder)["state"], stage);  // the file is not changed
  }
  const auto done = f.make_project("p", R"({"state": "done"})");
  EXPECT_EQ(subs_project_info(f.state, "p", done).state, "done");
}

TEST(ProjectStore, ListingSkipsStrayEntries) {
  SubsFixture f;
  f.make_project("good");
  f.write(f.projects() / "stray.txt", "x");
  fs::create_directories(f.projects() / "empty");
  // This folder has a valid project.json and is left out for its id alone, since the colon is not
  // allowed.
  f.make_project("bad:name");
  const auto list = list_subs_projects(f.state, f.projects());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "good");
  EXPECT_TRUE(list_subs_projects(f.state, f.projects() / "missing").empty());
}

TEST(ProjectStore, AnUnreadableProjectIsKeptAndNeverReplaced) {
  SubsFixture f;
  const std::string broken = R"({"name": "Клип", "media": "/m.mp4", "kind": )";
  const auto folder = f.make_project("p", broken);
  // Both setters would have to rewrite the record. Starting from an empty object would wipe the
  // name and media that can still be read by eye, so the file stays and a copy goes to
  // project.json.bad.
  set_job_stage(f.state, folder, "p", "queue");
  set_look_kind_live(f.state, folder);
  EXPECT_EQ(zv::testing::read_text(folder / "project.json"), broken);
  EXPECT_EQ(zv::testing::read_text(folder / "project.json.bad"), broken);
}

TEST(ProjectStore, TwoWritersOfOneProjectLoseNeitherChange) {
  SubsFixture f;
  const auto folder = f.make_project("p", R"({"name": "N"})");
  constexpr int kRounds = 50;
  auto writer = [&](const char* key) {
    // Each thread sets its own key in the whole record. If reading and writing back were not one
    // exclusive step, a thread could store an old value of the other's key, or drop "name" after
    // reading a half-written file.
    for (int i = 1; i <= kRounds; ++i) update_project(f.state, folder, [&](json::Value& p) { p[key] = i; });
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  const auto project = read_project(folder);
  EXPECT_EQ(project["name"], "N");
  EXPECT_EQ(project["a"], kRounds);
  EXPECT_EQ(project["b"], kRounds);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(ProjectStore, LookKindChangesOnlyItsKey) {
  SubsFixture f;
  const auto folder = f.make_project("p", R"({"name": "N", "look_kind": "fx", "state": "done"})");
  set_look_kind_live(f.state, folder);
  // The changed key keeps its place between name and state, so an update does not reorder the
  // file.
  EXPECT_EQ(read_project(folder).dump(), R"({"name":"N","look_kind":"live","state":"done"})");
  const auto bare = f.projects() / "bare";
  fs::create_directories(bare);
  // The folder has no project.json yet; the setter creates one that holds just this key.
  set_look_kind_fx(f.state, bare);
  EXPECT_EQ(read_project(bare).dump(), R"({"look_kind":"fx"})");
}

}  // namespace
}  // namespace zv::subs
