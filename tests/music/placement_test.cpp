/*
 * Checks how music clips become frame positions and how they are put on, or taken off, a timeline
 * through bridge tasks. The pure helpers are called directly, while music_place and music_unplace
 * run through the command harness on a project folder. A map of functions answers the bridge ops
 * and a log keeps them, so the tests can check the order of tasks as well as the answer and the
 * stored state. The placed list in the state links the two commands: placing writes it, and both
 * read it to know which tracks to remove.
 */
#include "music/placement.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "music/commands.h"
#include "tests/music/music_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::music {
namespace {

json::Value parse(std::string_view text) { return json::parse_json(text).value(); }

// A timeline project of Resolve's "Фильм" / "Монтаж 1" with one fitted clip, and a bridge that
// answers each op by a function and records every task.
struct Placing : testing::MusicFixture {
  zv::testing::CommandHarness h;
  std::mutex mutex;
  // Ops with their arguments in the order they were asked, including those that have no entry in
  // bridge.
  std::vector<std::pair<std::string, json::Value>> tasks;
  std::map<std::string, std::function<Result<json::Value>(const json::Value&)>> bridge;
  // Read when the timeline op is answered, so a test can change it after construction.
  double fps = 25;
  std::filesystem::path p = make_project("p", R"({"kind":"timeline","project":"Фильм","timeline":"Монтаж 1"})");

  Placing() {
    bridge["timeline"] = [this](const json::Value&) -> Result<json::Value> {
      json::Value tl = parse(R"({"project":"Фильм","name":"Монтаж 1","uid":"tl-1","dur":10,"segments":[]})");
      tl["fps"] = fps;
      return tl;
    };
    bridge["audio_remove"] = [](const json::Value& a) -> Result<json::Value> {
      return json::Value{{"track", a["track"]}, {"removed", 1}};
    };
    bridge["audio_place"] = [](const json::Value&) -> Result<json::Value> {
      return parse(R"({"track":"Музыка","index":2,"tracks":[{"track":"Музыка","index":2,"items":1}],"items":1})");
    };
    state.bridge_task = [this](std::string_view op, const json::Value& args) -> Result<json::Value> {
      std::function<Result<json::Value>(const json::Value&)> answer;
      {
        // The op is logged before the lookup, and the answer is copied out so that it runs without
        // the lock; the mutex is not recursive, so an answer that took it would otherwise hang.
        std::lock_guard lock(mutex);
        tasks.emplace_back(std::string(op), args);
        const auto it = bridge.find(std::string(op));
        if (it == bridge.end()) return error("no_answer");
        answer = it->second;
      }
      return answer(args);
    };
    register_music_commands(h.d(), music);
    // At 25 fps this clip becomes frame 13 (0.5 * 25 = 12.5) with 251 frames (10.02 * 25 = 250.5).
    clips(own_file("a.wav").string() + "\t0.5\t10.02\t1\n");
  }
  void clips(const std::string& text) { write(p / "music" / "clips.tsv", text); }
  std::vector<std::string> ops() {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t.first);
    return out;
  }
  zv::testing::Answer place() { return h.call("music_place", {{"id", "p"}}); }
  zv::testing::Answer unplace() { return h.call("music_unplace", {{"id", "p"}}); }
};

TEST(MusicPlacement, FramesRoundHalfAwayFromZeroAndALengthIsAtLeastOne) {
  struct Case {
    double start, len, fps, frame, frames;
  };
  // In the second case 4.1 * 25 lands just under 102.5 in binary, hence 102, and its length of
  // 0.25 frames is raised to 1. At 30000/1001 fps, 60 s is 1798.2 frames, hence 1798. A start of
  // -0.1 s gives -2.5, which goes to -3.
  for (const Case& c : std::vector<Case>{{0.5, 10.02, 25, 13, 251},
                                         {4.1, 0.01, 25, 102, 1},
                                         {60, 1, 30000.0 / 1001, 1798, 30},
                                         {-0.1, 0, 25, -3, 1}}) {
    json::Value clips = json::Value::array();
    clips.push_back({{"path", "/a.wav"}, {"start", c.start}, {"len", c.len}});
    const auto out = placements_to_frames(clips, c.fps);
    EXPECT_EQ(json::to_json_text(out[0]),
              json::to_json_text({{"file", "/a.wav"}, {"frame", c.frame}, {"frames", c.frames}}))
        << c.start << " " << c.len << " " << c.fps;
  }
  // A null start and a text length both count as 0, which gives frame 0 and the minimum of one
  // frame.
  json::Value odd = json::Value::array();
  odd.push_back({{"path", "/a.wav"}, {"start", nullptr}, {"len", "x"}});
  EXPECT_EQ(json::to_json_text(placements_to_frames(odd, 25)), R"([{"file":"/a.wav","frame":0.0,"frames":1.0}])");
}

TEST(MusicPlacement, PlacedNamesComeFromTracksElseTrackElseNone) {
  // The tracks list wins over the single track x; a bare string in it is taken as a name and the
  // number 5 is skipped.
  EXPECT_EQ(json::to_json_text(placed_from_reply(parse(
                R"({"track":"x","tracks":[{"track":"Музыка","index":3,"items":4},{"track":"Музыка 2","index":4,"items":3},"t",5]})"))),
            R"(["Музыка","Музыка 2","t"])");
  EXPECT_EQ(json::to_json_text(placed_from_reply(parse(R"({"track":"Музыка"})"))), R"(["Музыка"])");
  EXPECT_EQ(json::to_json_text(placed_from_reply(parse(R"({"items":1})"))), "[]");
  EXPECT_EQ(placed_track_names(parse(R"(["Музыка",5,"Музыка 2"])")), (std::vector<std::string>{"Музыка", "Музыка 2"}));
  EXPECT_TRUE(placed_track_names(parse(R"("Музыка")")).empty());
}

TEST(MusicPlacement, PlacingClearsTheEarlierTracksFirstAndStoresTheNewOnes) {
  Placing f;
  // The 5 in the stored list is not a name, so a single audio_remove is expected.
  save_music_state(f.p, {{"state", "done"}, {"placed", parse(R"(["Музыка",5])")}});
  const auto a = f.place();
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(f.ops(), (std::vector<std::string>{"timeline", "audio_remove", "audio_place"}));
  EXPECT_EQ(f.tasks[1].second, json::Value({{"track", "Музыка"}}));
  const auto& args = f.tasks[2].second;
  EXPECT_EQ(args["name"], "Музыка");
  EXPECT_EQ(json::to_json_text(args["clips"]),
            R"([{"file":")" + (f.scratch.path() / "own/a.wav").string() + R"(","frame":13.0,"frames":251.0}])");
  EXPECT_EQ(json::to_json_text(a.value["placed"]), R"(["Музыка"])");
  EXPECT_EQ(a.value["state"], "done");
  EXPECT_EQ(a.value["clips"].size(), 1u);
  EXPECT_EQ(json::to_json_text(f.state_of(f.p)["placed"]), R"(["Музыка"])");

  // A failing removal of the earlier placement does not stop the new one; a failing placement
  // changes nothing.
  f.bridge["audio_remove"] = [](const json::Value&) -> Result<json::Value> { return error("no_track"); };
  f.bridge["audio_place"] = [](const json::Value&) -> Result<json::Value> { return parse(R"({"items":1})"); };
  ASSERT_TRUE(f.place().ok);
  // A reply that names no track still counts as success, and the stored list becomes empty.
  EXPECT_EQ(f.state_of(f.p)["placed"], json::Value::array());
  save_music_state(f.p, {{"placed", {"Музыка"}}});
  f.bridge["audio_place"] = [](const json::Value&) -> Result<json::Value> { return error("resolve|упало"); };
  // The bridge's error text comes back whole, bar included.
  EXPECT_EQ(f.place().value, "resolve|упало");
  EXPECT_EQ(json::to_json_text(f.state_of(f.p)["placed"]), R"(["Музыка"])");
}

TEST(MusicPlacement, OnlyATimelineProjectWithARateAboveOneAndClipsIsPlaced) {
  {
    Placing f;
    f.write(f.p / "project.json", R"({"kind":"media","media":"/m.mp4"})");
    EXPECT_EQ(f.place().value, "no_timeline");
    EXPECT_TRUE(f.tasks.empty()) << "no bridge task for a media project";
  }
  // The timeline is asked for its rate, but nothing is removed or placed.
  for (double fps : {1.0, 0.0}) {
    Placing f;
    f.fps = fps;
    EXPECT_EQ(f.place().value, "no_timeline") << fps;
    EXPECT_EQ(f.ops(), std::vector<std::string>{"timeline"});
  }
  {
    Placing f;
    f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> {
      return parse(R"({"project":"Фильм","name":"Монтаж 1"})");
    };
    EXPECT_EQ(f.place().value, "no_timeline") << "no fps at all";
  }
  {
    Placing f;
    f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> { return error("no_project"); };
    EXPECT_EQ(f.place().value, "no_timeline") << "no project open in Resolve";
    // With no entry the bridge answers no_answer, which the command reports as offline, unlike the
    // no_project error above.
    f.bridge.erase("timeline");
    EXPECT_EQ(f.place().value, "offline");
    f.bridge["timeline"] = [](const json::Value&) -> Result<json::Value> {
      return parse(R"({"project":"Фильм","name":"Монтаж 2","fps":25})");
    };
    // The project names Монтаж 1, so an open timeline called Монтаж 2 is refused even with a valid
    // rate.
    EXPECT_EQ(f.place().value, "other_timeline");
  }
  {
    Placing f;
    // A clip whose file does not exist is dropped, and with none left the command ends before it
    // removes anything.
    f.clips("/nowhere/a.wav\t0\t1\t1\n");
    EXPECT_EQ(f.place().value, "no_out");
    EXPECT_EQ(f.ops(), std::vector<std::string>{"timeline"});
  }
  {
    Placing f;
    {
      std::lock_guard lock(f.music.running_mutex);
      f.music.running_music_jobs.insert("p");
    }
    EXPECT_EQ(f.place().value, "busy");
    EXPECT_TRUE(f.tasks.empty());
    std::lock_guard lock(f.music.running_mutex);
    f.music.running_music_jobs.clear();
  }
}

TEST(MusicPlacement, UnplacingStopsAtTheFirstFailureAndKeepsPlaced) {
  Placing f;
  const auto nothing = f.unplace();
  ASSERT_TRUE(nothing.ok) << nothing.value;
  EXPECT_TRUE(f.tasks.empty());
  EXPECT_FALSE(nothing.value.contains("placed"));

  save_music_state(f.p, {{"state", "done"}, {"placed", {"Музыка", "Музыка 2", "Музыка 3"}}});
  f.bridge["audio_remove"] = [](const json::Value& a) -> Result<json::Value> {
    // The second of three removals fails, so the third is not tried. The stored list keeps all
    // three names, even the one already removed, so a retry asks for it again.
    if (a["track"] == "Музыка 2") return error("remove");
    return json::Value{{"removed", 1}};
  };
  EXPECT_EQ(f.unplace().value, "remove");
  EXPECT_EQ(f.ops(), (std::vector<std::string>{"audio_remove", "audio_remove"}));
  EXPECT_EQ(json::to_json_text(f.state_of(f.p)["placed"]), R"(["Музыка","Музыка 2","Музыка 3"])");

  // Removing nothing still counts as success, so a retry can get past tracks that are already
  // gone.
  f.bridge["audio_remove"] = [](const json::Value&) -> Result<json::Value> { return json::Value{{"removed", 0}}; };
  const auto done = f.unplace();
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_FALSE(done.value.contains("placed"));
  EXPECT_FALSE(f.state_of(f.p).contains("placed"));
  EXPECT_EQ(f.state_of(f.p)["state"], "done");
}

}  // namespace
}  // namespace zv::music
