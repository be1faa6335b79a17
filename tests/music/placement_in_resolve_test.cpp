// End to end: the bridge installed as the program installs it runs inside the stand-in Resolve
// showing project "Фильм" and timeline "Монтаж 1" (25 fps, 10 s from frame 90000). A timeline
// project is fitted by our engine on two sections of the user's own tracks, its music is placed
// on "Музыка" tracks, placed again, and taken off.
#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge_folder.h"
#include "bridge/install.h"
#include "bridge/task_runner.h"
#include "core/log.h"
#include "music/commands.h"
#include "music/job_queue.h"
#include "music/helper_bundle.h"
#include "music/state_report.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "subs/commands.h"
#include "tests/music/music_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/resolve_standin.h"
#include "tests/support/temp_home.h"

namespace zv::music {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Item {
  long start = 0;
  long duration = 0;
  std::string file;
};
// One "track" line together with the item lines that follow it, up to the next track.
struct Track {
  int index = 0;
  std::string name;
  std::vector<Item> items;
};

class MusicInFakeResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::testing::ResolveStandIn::prepare_home(home_);
    zv::testing::reset_log_path();
    set_log_path(f_.scratch.path() / "app.log");
    bridge::install_resolve_integration();
    const auto failed = resolve_.start("film.lua");
    ASSERT_FALSE(failed) << *failed;
    f_.state.bridge_task = [o = resolve_.task_options(channel_)](std::string_view op, const json::Value& args) {
      return bridge::run_bridge_task(op, args, o);
    };
    ASSERT_EQ(install_helper_bundle(f_.studio() / "helper" / "vidazodi"), BundleInstall::written);
    // Both command sets work on the same state, so a project attached by the subs command can be
    // used by the music commands.
    subs::register_subs_commands(h_.d(), f_.state);
    register_music_commands(h_.d(), f_.music);
  }

  void TearDown() override {
    resolve_.stop();
    zv::testing::reset_log_path();
  }

  // Has to name the same folder as the one given to resolve_ below, or the logs and audio.txt
  // would be looked for in the wrong place.
  fs::path host_dir() const { return f_.scratch.path() / "app"; }

  // Text for failure messages. A log that cannot be read adds an empty part instead of failing the
  // call.
  std::string diagnostics() const {
    const auto bridge_dir = home_.path() / ".local/share/DaVinciResolve/Fusion/Scripts/Utility/Zelvo";
    return "app.log:\n" + files::read_file(f_.scratch.path() / "app.log").value_or("") + "\nbridge_log.txt:\n" +
           files::read_file(bridge_dir / "bridge_log.txt").value_or("") + "\nhost.log:\n" +
           files::read_file(host_dir() / "host.log").value_or("");
  }

  // The audio tracks Resolve shows, once the stand-in has written what the last task did.
  std::vector<Track> audio_tracks(const std::function<bool(const std::vector<Track>&)>& ready) {
    std::vector<Track> tracks;
    // Polls up to 50 times with 100 ms between, about 5 s. If the condition is never met, the last
    // reading is returned all the same, so the caller's checks show what was there.
    for (int i = 0; i < 50; ++i) {
      tracks.clear();
      std::stringstream lines(files::read_file(host_dir() / "audio.txt").value_or(""));
      for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string c; std::getline(fields, c, '\t');) f.push_back(c);
        // Lines depend on their order: a track line opens a track, and later items go to the last
        // one opened. Lines with too few fields are skipped, as are items before the first track.
        if (f.size() >= 3 && f[0] == "track") tracks.push_back({std::stoi(f[1]), f[2], {}});
        if (f.size() >= 4 && f[0] == "item" && !tracks.empty())
          tracks.back().items.push_back({std::stol(f[1]), std::stol(f[2]), f[3]});
      }
      if (ready(tracks)) break;
      std::this_thread::sleep_for(100ms);
    }
    return tracks;
  }

  static bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

  // Declared first because resolve_ takes its folder from this fixture. Members are destroyed in
  // reverse order, so the scratch folder also outlives resolve_.
  testing::MusicFixture f_;
  zv::testing::TempHome home_;
  zv::testing::CommandHarness h_;
  bridge::TaskChannel channel_;
  zv::testing::ResolveStandIn resolve_{f_.scratch.path() / "app"};
};

// Follows one project through attach, fit, place, place again and unplace. The clips in the state
// report serve as the expected values for what appears on the timeline.
TEST_F(MusicInFakeResolve, FittedMusicLandsOnMusicTracksAtItsSectionsAndComesOffAgain) {
  const auto attached = h_.call("subs_attach");
  ASSERT_TRUE(attached.ok) << attached.value.dump() << diagnostics();
  const auto id = attached.value["id"].get<std::string>();
  const auto folder = f_.projects() / id;
  // Written by hand so that the run needs no words step; the speech lasts from 1 to 2.5 s.
  f_.write(folder / "words.json", R"({"dur": 10, "lang": "ru", "words": [{"t": 1, "e": 2.5, "w": "Привет."}]})");

  const auto src = f_.scratch.path() / "src";
  fs::create_directories(src);
  // Each track is 8 s long for a section of 5 s, which leaves sound to run on past the section's
  // end.
  ASSERT_TRUE(sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=330:d=8 -ac 2 '" + (src / "one.wav").string() +
                 "' && ffmpeg -v error -nostdin -y -f lavfi -i anoisesrc=d=8:c=pink:a=0.3 -ac 2 '" +
                 (src / "two.wav").string() + "'"));
  const json::Value own = {{{"id", 1}, {"path", (src / "one.wav").string()}, {"name", "One"}},
                           {{"id", 2}, {"path", (src / "two.wav").string()}, {"name", "Two"}}};
  f_.reply_with({{"ok", true},
                 {"sections", {{{"from", 0}, {"to", 5}, {"track", {{"src", "own"}, {"id", 1}}}},
                               {{"from", 5}, {"to", 10}, {"track", {{"src", "own"}, {"id", 2}}}}}},
                 {"prompts", json::Value::array()}});
  const auto run = h_.call("music_run", {{"id", id}, {"own", own}});
  ASSERT_TRUE(run.ok) << run.value.dump();
  // The engine from the bundle does real audio work here, so the limit is 120 s instead of the
  // fixture's usual 20.
  ASSERT_TRUE(f_.wait_until([&] { return !music_job_running(f_.music, id); }, 120s));
  const auto fitted = music_state_report(f_.music, id, folder);
  ASSERT_EQ(fitted["state"], "done") << fitted.dump() << diagnostics();
  // The check on the size also guards the indexing of clips further down.
  const auto clips = fitted["clips"];
  ASSERT_EQ(clips.size(), 2u) << fitted.dump();

  const auto placed = h_.call("music_place", {{"id", id}}, nullptr, 120s);
  ASSERT_TRUE(placed.ok) << placed.value.dump() << diagnostics();
  const auto names = placed.value["placed"];
  // The first clip runs on into the second section (the cross-fade): two tracks.
  EXPECT_EQ(json::to_json_text(names), R"(["Музыка","Музыка 2"])");
  // Counts the items on all tracks: the user's own sound plus one per clip, so 3 for two clips.
  auto all_laid = [&](const std::vector<Track>& ts) {
    std::size_t n = 0;
    for (const auto& t : ts) n += t.items.size();
    return n == 1 + clips.size();
  };
  auto tracks = audio_tracks(all_laid);
  ASSERT_GE(tracks.size(), 2u);
  // The music loops below start at index 1, which is right only if the user's track stays first.
  EXPECT_EQ(tracks[0].name, "Audio 1");
  EXPECT_EQ(tracks[0].items.size(), 1u) << "the user's sound stays";
  std::vector<Item> music;
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    EXPECT_TRUE(tracks[i].name.starts_with("Музыка")) << tracks[i].name;
    for (const auto& it : tracks[i].items) music.push_back(it);
  }
  ASSERT_EQ(music.size(), clips.size());
  // The clips lie on two tracks, so reading track by track need not give them in time order.
  // Sorting by start lines them up with the report.
  std::sort(music.begin(), music.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
  EXPECT_EQ(music[0].start, 90000) << "the first section from the timeline's start";
  for (std::size_t i = 0; i < clips.size(); ++i) {
    EXPECT_EQ(music[i].file, clips[i]["path"].get<std::string>());
    // Seconds become frames at 25 per second, counted from 90000: a clip at 5 s starts at 90000 +
    // 125 = 90125. The start has to match exactly, while the length may be off by one frame from
    // rounding.
    EXPECT_EQ(music[i].start, 90000 + std::lround(clips[i]["start"].get<double>() * 25));
    EXPECT_NEAR(static_cast<double>(music[i].duration), clips[i]["len"].get<double>() * 25, 1.0);
  }
  EXPECT_EQ(music[1].start, 90000 + 5 * 25) << "the second section at its start";

  // A second placement replaces the music on the same tracks.
  const auto again = h_.call("music_place", {{"id", id}}, nullptr, 120s);
  ASSERT_TRUE(again.ok) << again.value.dump();
  // The same names in the same order show that the existing music tracks were used again.
  EXPECT_EQ(again.value["placed"], names);
  const auto tracks_again = audio_tracks(all_laid);
  EXPECT_EQ(tracks_again.size(), tracks.size()) << "no new tracks";
  std::size_t laid = 0;
  for (std::size_t i = 1; i < tracks_again.size(); ++i) laid += tracks_again[i].items.size();
  EXPECT_EQ(laid, clips.size()) << "replaced, not doubled";
  EXPECT_TRUE(fs::exists(folder / "words.json")) << "our music on the timeline is no recut of the edit";

  const auto off = h_.call("music_unplace", {{"id", id}}, nullptr, 120s);
  ASSERT_TRUE(off.ok) << off.value.dump();
  EXPECT_FALSE(off.value.contains("placed"));
  // Waits until a single item is left on the whole timeline, which has to be the user's own sound.
  const auto emptied = audio_tracks([](const std::vector<Track>& ts) {
    std::size_t n = 0;
    for (const auto& t : ts) n += t.items.size();
    return n == 1;
  });
  // Unplacing takes away the items but not the tracks, so the count is the same as after the first
  // placement.
  ASSERT_EQ(emptied.size(), tracks.size()) << "the tracks stay";
  for (std::size_t i = 1; i < emptied.size(); ++i) EXPECT_TRUE(emptied[i].items.empty()) << emptied[i].name;
  EXPECT_EQ(emptied[0].items.size(), 1u);
}

}  // namespace
}  // namespace zv::music
