// End to end: the bridge installed as the program installs it runs inside the stand-in Resolve
// showing project "Фильм" and timeline "Монтаж 1"; a timeline project is run by the stand-in
// engine and its subtitles end on their own track, then come off again.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge_folder.h"
#include "bridge/install.h"
#include "bridge/task_runner.h"
#include "core/log.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "subs/commands.h"
#include "subs/editor_watcher.h"
#include "subs/job_queue.h"
#include "subs/project_store.h"
#include "tests/subs/subs_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_subs_engine.h"
#include "tests/support/resolve_standin.h"
#include "tests/support/temp_home.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SubsInFakeResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::testing::ResolveStandIn::prepare_home(home_);
    zv::testing::reset_log_path();
    set_log_path(f_.scratch.path() / "app.log");
    bridge::install_resolve_integration();
    const auto failed = resolve_.start("film.lua");
    // A fatal failure in SetUp keeps the test body from running without a host.
    ASSERT_FALSE(failed) << *failed;
    // The options are worked out once, here, and kept in the hook for each later task.
    f_.state.bridge_task = [o = resolve_.task_options(channel_)](std::string_view op, const json::Value& args) {
      return bridge::run_bridge_task(op, args, o);
    };
    f_.state.start_thread = threads_.starter();
    f_.state.fonts_dir = [this] { return std::optional(f_.scratch.path() / "fonts"); };
    // Does nothing, so a test never sets off a refresh of the machine's own fonts.
    f_.state.refresh_fonts = [](const fs::path&) {};
    zv::testing::install_fake_subs_engine(f_.studio());
    zv::testing::install_fake_style_catalog(f_.studio());
    f_.write(f_.studio() / "subs" / "fonts.tsv", "Inter.ttf\tInter\tRegular\n");
    f_.write(f_.studio() / "subs" / "fonts" / "Inter.ttf", "font");
    register_subs_commands(h_.d(), f_.state);
  }

  void TearDown() override {
    threads_.join_all();
    resolve_.stop();
    zv::testing::reset_log_path();
  }

  fs::path host_dir() const { return f_.scratch.path() / "app"; }

  // The three logs as text for failure messages. A log that does not exist gives an empty section,
  // so the message itself still comes out.
  std::string diagnostics() const {
    const auto bridge_dir = home_.path() / ".local/share/DaVinciResolve/Fusion/Scripts/Utility/Zelvo";
    return "app.log:\n" + files::read_file(f_.scratch.path() / "app.log").value_or("") + "\nbridge_log.txt:\n" +
           files::read_file(bridge_dir / "bridge_log.txt").value_or("") + "\nhost.log:\n" +
           files::read_file(host_dir() / "host.log").value_or("");
  }

  // The subtitle tracks Resolve shows now (the bridge's timeline answer).
  json::Value subs_tracks() {
    // A failed task arrives as a string and is turned into null, so a comparison of the dumped
    // tracks fails with a readable value.
    auto tl = bridge_job_timeline();
    return tl.is_object() ? tl["subs_tracks"] : json::Value();
  }
  // Folds an error into a JSON string, so a caller can print either outcome; is_object() tells
  // them apart.
  json::Value bridge_job_timeline() {
    auto answer = f_.state.bridge_task("timeline", json::Value::object());
    return answer ? *answer : json::Value(answer.error());
  }

  // Attaches the open timeline and runs its whole job with `recipe`; the project's folder.
  fs::path run_job(const std::string& recipe) {
    const auto attached = h_.call("subs_attach");
    EXPECT_TRUE(attached.ok) << attached.value.dump() << diagnostics();
    const auto id = attached.value["id"].get<std::string>();
    queue_subs_job(f_.state, id, 0, recipe);
    // Makes the run synchronous: once the folder is returned, the project file holds the job's
    // final state.
    threads_.join_all();
    return f_.projects() / id;
  }

  testing::SubsFixture f_;
  zv::testing::TempHome home_;
  testing::KeptThreads threads_;
  zv::testing::CommandHarness h_;
  bridge::TaskChannel channel_;
  // Built from f_'s scratch path, so it has to stay declared after f_. The folder is the one
  // host_dir() returns.
  zv::testing::ResolveStandIn resolve_{f_.scratch.path() / "app"};
};

TEST_F(SubsInFakeResolve, LiveTitlesArePlacedOnTheirOwnTrackAndComeOffAgain) {
  // Taken before any subtitles exist, for the comparison of segments and frames at the end.
  const auto before = bridge_job_timeline();
  ASSERT_TRUE(before.is_object()) << before.dump() << diagnostics();
  const auto folder = run_job("base");
  auto project = read_project(folder);
  ASSERT_EQ(project["state"], "done") << project.dump() << diagnostics();
  EXPECT_EQ(project["look_kind"], "live");
  EXPECT_EQ(project["placed"], "Субтитры") << project.dump();
  EXPECT_EQ(project["place_err"], "");
  // Two titles on track 2. The index and the name stay like this through the second placing, which
  // shows that no further track is made.
  EXPECT_EQ(subs_tracks().dump(), R"([{"index":2,"items":2,"name":"Субтитры"}])") << diagnostics();
  // The stand-in writes the fonts it was given on its next idle tick, a moment after the task.
  const auto font = (f_.scratch.path() / "fonts" / "Inter.ttf").string();
  std::string fonts;
  // Early passes may find the file missing or without the path, so it is read every 50 ms for up
  // to 10 seconds. The last text read is kept for the failure message.
  for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    fonts = files::read_file(host_dir() / "fonts.txt").value_or("");
    if (fonts.find(font) != std::string::npos) break;
  }
  EXPECT_NE(fonts.find(font), std::string::npos) << fonts;

  // Placing again through the section's button replaces the titles on the same track.
  const auto again = h_.call("subs_place", json::Value({{"id", folder.filename().string()}}));
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["placed"], "Субтитры");
  EXPECT_EQ(subs_tracks().dump(), R"([{"index":2,"items":2,"name":"Субтитры"}])");

  const auto off = h_.call("subs_unplace", json::Value({{"id", folder.filename().string()}}));
  ASSERT_TRUE(off.ok) << off.value.dump() << diagnostics();
  EXPECT_EQ(off.value["placed"], "");
  EXPECT_EQ(read_project(folder)["placed"], "");
  EXPECT_EQ(subs_tracks().dump(), R"([{"index":2,"items":0,"name":"Субтитры"}])") << "the track stays";
  const auto after = bridge_job_timeline();
  EXPECT_EQ(after["segments"], before["segments"]) << "the user's sound is untouched";
  EXPECT_EQ(after["frames"], before["frames"]) << "and so is the user's clip";
}

TEST_F(SubsInFakeResolve, RenderedClipsArePlacedForTheFxLookAndAnotherTimelineIsRefused) {
  const auto folder = run_job("neon");
  auto project = read_project(folder);
  ASSERT_EQ(project["state"], "done") << project.dump() << diagnostics();
  EXPECT_EQ(project["look_kind"], "fx");
  EXPECT_EQ(project["placed"], "Субтитры") << project.dump() << diagnostics();
  EXPECT_EQ(subs_tracks().dump(), R"([{"index":2,"items":2,"name":"Субтитры"}])") << diagnostics();

  const auto other = f_.make_project("Другой", R"({"kind":"timeline","project":"Фильм","timeline":"Монтаж 2"})");
  f_.write(other / "titles.json", R"({"clips":[]})");
  const auto refused = h_.call("subs_place", json::Value({{"id", "Другой"}}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "other_timeline");
  // The two items are still those of the "neon" project.
  EXPECT_EQ(subs_tracks().dump(), R"([{"index":2,"items":2,"name":"Субтитры"}])") << "nothing placed";

  const auto off = h_.call("subs_unplace", json::Value({{"id", folder.filename().string()}}));
  ASSERT_TRUE(off.ok) << off.value.dump();
  EXPECT_EQ(subs_tracks().dump(), R"([{"index":2,"items":0,"name":"Субтитры"}])");
}

TEST_F(SubsInFakeResolve, AnEditorsDoneStatusPutsTheNewTitlesOnTheTimelineBeforeItsEvent) {
  const auto folder = run_job("base");
  ASSERT_EQ(read_project(folder)["state"], "done") << diagnostics();
  const auto id = folder.filename().string();
  // Empties the track first, so the two items found later can only come from the editor's status.
  ASSERT_TRUE(h_.call("subs_unplace", json::Value({{"id", id}})).ok) << diagnostics();
  ASSERT_EQ(subs_tracks().dump(), R"([{"index":2,"items":0,"name":"Субтитры"}])") << diagnostics();

  apply_editor_status(f_.state, folder, id, R"({"state":"done"})");
  // Read straight after the call with no join in between, so the placement has to be finished when
  // apply_editor_status returns.
  EXPECT_EQ(subs_tracks().dump(), R"([{"index":2,"items":2,"name":"Субтитры"}])") << diagnostics();
  const auto project = read_project(folder);
  EXPECT_EQ(project["placed"], "Субтитры");
  EXPECT_EQ(project["state"], "done");
  // The job in run_job has sent events of its own, so only the last one is compared.
  const auto events = f_.events->named("subs-progress");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload, json::Value({{"id", id}, {"stage", "done"}, {"pct", 1.0}, {"text", "edit"}}));
}

}  // namespace
}  // namespace zv::subs
