/*
 * Tests the step that gets words for a project and the sync that refreshes its timeline snapshot.
 * ensure_words runs against a fake engine, so the tests check the arguments it passed, the files
 * left behind and the error returned. sync_timeline gets its data from a bridge function with a
 * canned answer or failure. Both work on the project folder: sync writes timeline.json,
 * ensure_words turns its segments into segments.tsv, and a changed cut removes words.json, whose
 * presence lets ensure_words skip the engine.
 */
#include "subs/words.h"

#include <gtest/gtest.h>

#include "subs/project_store.h"
#include "tests/subs/subs_fixture.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using testing::SubsFixture;

// The result is dereferenced unchecked, so the text must be valid JSON.
json::Value parse(std::string_view text) { return *json::parse_json(text); }

struct WordsFixture : SubsFixture {
  std::vector<std::string> info;
  JobContext job{state, "p", info};
  WordsFixture() { zv::testing::install_fake_subs_engine(studio()); }
  std::vector<json::Value> calls() { return zv::testing::fake_subs_calls(studio()); }
};

TEST(Words, SegmentLines) {
  struct Case {
    const char* segment;
    std::optional<std::string> line;
  };
  // A present "in" wins over "src_in" even when it is not a number: "x" gives 0, not 4. Tab and
  // newline separate the fields and rows of the output, so a path holding either yields no line,
  // while a carriage return passes through.
  const Case cases[] = {
      {R"({"path": "/a.wav", "in": 12.5, "out": 3.0, "at": 0})", "/a.wav\t12.5\t3\t0\n"},
      {R"({"path": "/a.wav", "src_in": 1.25, "src_out": 2, "start": 7})", "/a.wav\t1.25\t2\t7\n"},
      {R"({"path": "/a.wav", "in": "x", "src_in": 4, "out": 0.1})", "/a.wav\t0\t0.1\t0\n"},
      {R"({"path": "/a\tb.wav", "in": 1})", std::nullopt},
      {R"({"path": "/a\nb.wav"})", std::nullopt},
      {R"({"path": "/a\rb.wav"})", "/a\rb.wav\t0\t0\t0\n"},
      {R"({"path": ""})", std::nullopt},
      {R"({"file": "/a.wav"})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(segment_tsv_line(parse(c.segment)), c.line) << c.segment;
  // A missing member shows as null, and the name leaves no trace, so a new name alone gives the
  // same signature.
  EXPECT_EQ(timeline_cut_signature(parse(R"({"fps": 25, "segments": [], "name": "x"})")), "[[],null,25]");
  EXPECT_EQ(timeline_cut_signature(parse("[1]")), "[null,null,null]");
}

TEST(Words, TimelineProjectsRunTheWordsStepOnTheirSegments) {
  WordsFixture f;
  const auto folder = f.make_project("p", R"({"kind": "timeline"})");
  // The width is cut to a whole number, 1920.7 to 1920, the negative height becomes 0 and the
  // absent fps is passed as 0, while dur keeps its fraction. The segment with a tab in its path is
  // dropped without failing the others.
  f.write(folder / "timeline.json", R"({"dur": 61.5, "w": 1920.7, "h": -5, "segments": [
      {"path": "/a.wav", "in": 0, "out": 2.5, "at": 1}, {"path": "/bad\tname.wav"}, {"path": "/b.wav", "in": 1}]})");
  const auto result = ensure_words(f.job, folder);
  ASSERT_TRUE(result.ok()) << result.error->code;
  EXPECT_EQ(zv::testing::read_text(folder / "segments.tsv"), "/a.wav\t0\t2.5\t1\n/b.wav\t1\t0\t0\n");
  const auto calls = f.calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto args = calls[0]["args"];
  EXPECT_EQ(args.size(), 12u);
  // Compared as JSON text, so the numbers must have reached the engine as strings.
  EXPECT_EQ(args.dump(), json::Value({"subs", "words", (folder / "segments.tsv").string(), folder.string(), "--dur",
                                      "61.5", "--w", "1920", "--h", "0", "--fps", "0"})
                             .dump());
  EXPECT_TRUE(fs::is_regular_file(folder / "words.json"));  // what the engine wrote

  // Present words: no engine run, also for a timeline project.
  EXPECT_TRUE(ensure_words(f.job, folder).ok());
  EXPECT_EQ(f.calls().size(), 1u);
}

TEST(Words, NoMediaCases) {
  WordsFixture f;
  const auto folder = f.make_project("p", R"({"kind": "timeline"})");
  EXPECT_EQ(ensure_words(f.job, folder).error, job_error("no_media", ""));  // no timeline.json
  f.write(folder / "timeline.json", R"({"segments": {}})");
  EXPECT_EQ(ensure_words(f.job, folder).error, job_error("no_media", ""));
  f.write(folder / "timeline.json", R"({"segments": [{"path": "/a\tb"}, {"path": ""}]})");
  EXPECT_EQ(ensure_words(f.job, folder).error, job_error("no_media", ""));
  // This project.json no longer says timeline, so from here on the media path is what gets
  // checked.
  f.write(folder / "project.json", R"({"media": "/nowhere.mp4"})");
  EXPECT_EQ(ensure_words(f.job, folder).error, job_error("no_media", ""));
  f.write(folder / "project.json", R"({"media": ")" + folder.string() + R"("})");  // a folder
  EXPECT_EQ(ensure_words(f.job, folder).error, job_error("no_media", ""));
  EXPECT_TRUE(f.calls().empty());
}

TEST(Words, AFailedSegmentsFileFailsTheStep) {
  WordsFixture f;
  const auto folder = f.make_project("p", R"({"kind": "timeline"})");
  f.write(folder / "timeline.json", R"({"segments": [{"path": "/a.wav"}]})");
  // A non-empty folder takes the output's name, so no regular file can be written or renamed
  // there.
  fs::create_directories(folder / "segments.tsv" / "in-the-way");
  const auto result = ensure_words(f.job, folder);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, "no_media");
  EXPECT_TRUE(f.calls().empty());
}

TEST(Words, MediaProjectsRunTheWordsStepOnTheirFile) {
  WordsFixture f;
  const auto folder = f.make_project("p");
  const auto media = f.scratch.path() / "clip.mp4";
  f.write(media, "m");
  f.write(folder / "project.json", R"({"media": ")" + media.string() + R"(", "kind": "file"})");
  ASSERT_TRUE(ensure_words(f.job, folder).ok());
  const auto args = f.calls().at(0)["args"];
  EXPECT_EQ(args.dump(), json::Value({"subs", "words", media.string(), folder.string()}).dump());
  EXPECT_EQ(args.size(), 4u);

  // The engine's ERR line is split after its code: asr_failed becomes the error code and "no
  // speech" the text beside it.
  zv::testing::set_fake_subs_plan(f.studio(), parse(R"({"words": {"lines": ["ERR asr_failed no speech"]}})"));
  // With words.json still there, ensure_words would succeed without running the engine and the
  // planned failure would not show.
  fs::remove(folder / "words.json");
  EXPECT_EQ(ensure_words(f.job, folder).error, job_error("asr_failed", "no speech"));
}

struct SyncFixture : SubsFixture {
  json::Value answer = parse(R"({"project": "P", "name": "T", "uid": "u1", "fps": 25, "dur": 10, "segments": [
      {"file": "/a.wav", "src_in": 0, "src_out": 2, "rec": 0, "track": 1}]})");
  std::optional<std::string> fail;
  // The lambda reads answer and fail at each call, so a test can change them between syncs. It
  // captures this, so the fixture must stay where it was built.
  SyncFixture() {
    state.bridge_task = [this](std::string_view, const json::Value&) -> Result<json::Value> {
      if (fail) return error(*fail);
      return answer;
    };
  }
};

TEST(Words, SyncKeepsTheSnapshotAndResetsTheWordsOnANewCut) {
  SyncFixture f;
  const auto folder = f.make_project("p", R"({"kind": "timeline", "project": "P", "timeline": "T", "phrases_ok": true})");
  f.write(folder / "words.json", "{}");
  f.write(folder / "resp.txt", "r");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(sync_timeline(f.state, folder).ok());  // first snapshot: nothing reset
  EXPECT_TRUE(fs::exists(folder / "words.json"));
  EXPECT_EQ(read_project(folder)["phrases_ok"], true);
  const auto snapshot = read_json(folder / "timeline.json");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["segments"][0]["path"], "/a.wav");
  EXPECT_EQ(zv::testing::read_text(folder / "timeline.json"), json::to_pretty_json(*snapshot));

  f.answer["uid"] = "u2";  // not part of the cut
  ASSERT_TRUE(sync_timeline(f.state, folder).ok());
  EXPECT_TRUE(fs::exists(folder / "words.json"));

  f.answer["segments"][0]["rec"] = 1.5;  // a clip moved
  // The second sync meets the cut the first one has just stored, so it must not reset again.
  ASSERT_TRUE(sync_timeline(f.state, folder).ok());
  ASSERT_TRUE(sync_timeline(f.state, folder).ok());
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(folder / "words.json"));
  EXPECT_FALSE(fs::exists(folder / "resp.txt"));
  EXPECT_FALSE(read_project(folder).contains("phrases_ok"));
  EXPECT_EQ((*read_json(folder / "timeline.json"))["segments"][0]["at"], 1.5);
  std::size_t resets = 0;
  // Searching on from at + 1 keeps the same message from being counted twice. The capture spans
  // all four syncs, so a reset in an earlier one would show up too.
  for (auto at = out.find("subs: таймлайн перемонтирован — слова заново"); at != std::string::npos;
       at = out.find("subs: таймлайн перемонтирован", at + 1)) {
    ++resets;
  }
  EXPECT_EQ(resets, 1u);
}

TEST(Words, SyncRefusesAnotherTimelineAndMapsBridgeFailures) {
  SyncFixture f;
  const auto folder = f.make_project("p", R"({"kind": "timeline", "project": "P", "timeline": "Other"})");
  f.write(folder / "timeline.json", R"({"segments": []})");
  EXPECT_EQ(sync_timeline(f.state, folder).error, job_error("other_timeline", ""));
  EXPECT_EQ(zv::testing::read_text(folder / "timeline.json"), R"({"segments": []})");
  // Three codes count as offline, of which only no_bridge keeps its own name as the detail. The
  // others become bridge errors, with no_project reported as no_timeline and timeout passed
  // through.
  for (const auto& [code, expected] : std::vector<std::pair<std::string, JobError>>{
           {"offline", job_error("offline", "offline")},
           {"no_bridge", job_error("offline", "no_bridge")},
           {"no_answer", job_error("offline", "offline")},
           {"no_project", job_error("bridge", "no_timeline")},
           {"timeout", job_error("bridge", "timeout")}}) {
    // The project still names another timeline, yet the bridge's error is expected: without an
    // answer there is no name to compare.
    f.fail = code;
    EXPECT_EQ(sync_timeline(f.state, folder).error, expected) << code;
  }
}

}  // namespace
}  // namespace zv::subs
