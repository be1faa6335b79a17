/*
 * Exercises the subtitle commands through a command harness: starting a project from a media file,
 * controlling its job, and listing, reading and deleting projects. The step hook records each
 * queued job and normally ends it at once, which shows the mode and recipe a command asked for;
 * with run_jobs set the steps go on to the fake engine. Jobs run on kept threads, so a test joins
 * them before it reads what they recorded. Outcomes are checked in the answers, the project files
 * and the progress events.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "subs/commands.h"
#include "subs/job_pass.h"
#include "subs/job_queue.h"
#include "subs/project_store.h"
#include "subs/start_project.h"
#include "tests/subs/subs_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::KeptThreads;
using testing::SubsFixture;

// For valid JSON only, because the result is dereferenced without a check.
json::Value parse(std::string_view text) { return *json::parse_json(text); }

// The commands bound on a harness; queued jobs are recorded, not run, unless `run_jobs` is set.
struct CommandsFixture : SubsFixture {
  zv::testing::CommandHarness h;
  // Guards queued, which is filled on the runner threads; the tests read it after join() without
  // the lock.
  std::mutex mutex;
  std::vector<SubsQueueEntry> queued;
  KeptThreads kept;
  bool run_jobs = false;

  CommandsFixture() {
    register_subs_commands(h.d(), state);
    // Starts out false, so a test can see that subs_start sets it.
    state.app_handle_set = false;
    state.start_thread = kept.starter();
    state.job_steps = [this](SubsState& s, const SubsQueueEntry& e, const fs::path& folder) {
      {
        // Released before the steps run, so a long job does not hold up the recording of another.
        std::lock_guard lock(mutex);
        queued.push_back(e);
      }
      return run_jobs ? run_subs_job(s, e, folder) : StepResult::success();
    };
  }
  // Joins before the members go away, because the runners still use queued and the mutex.
  ~CommandsFixture() { join(); }
  void join() { kept.join_all(); }
  // Makes a one-byte file under the scratch folder. The start command accepts it, so its checks go
  // by the path and not by the media's content.
  fs::path media(const std::string& name) {
    const auto p = scratch.path() / "media" / name;
    write(p, "m");
    return p;
  }
  // Takes the extra arguments by value, so the media path can be added without changing the
  // caller's object.
  zv::testing::Answer start(const fs::path& media, json::Value extra = json::Value::object()) {
    extra["media"] = media.string();
    return h.call("subs_start", extra);
  }
};


TEST(SubsStart, AMediaFileBecomesAProjectThatRunsToTheEnd) {
  CommandsFixture f;
  f.run_jobs = true;
  zv::testing::install_fake_subs_engine(f.studio());
  zv::testing::install_fake_style_catalog(f.studio());
  // The extension is in capitals on purpose: it is accepted, and dropped from the project's name.
  const auto media = f.media("Interview.MP4");
  ::testing::internal::CaptureStdout();
  const auto answer = f.start(media, parse(R"({"recipe": "base"})"));
  f.join();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, "Interview");
  EXPECT_TRUE(f.state.app_handle_set);
  const auto folder = f.projects() / "Interview";
  const auto text = zv::testing::read_text(folder / "project.json");
  const auto project = parse(text);
  std::vector<std::string> keys;
  for (auto it = project.begin(); it != project.end(); ++it) keys.push_back(it.key());
  // Only the first six keys are compared, in file order, since a finished job adds more after
  // them.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
            (std::vector<std::string>{"media", "name", "created", "recipe", "state", "left"}));
  EXPECT_EQ(project["media"], media.string());
  EXPECT_EQ(project["name"], "Interview");
  // The bound only tells a real clock value from zero or a small counter.
  EXPECT_GT(project["created"].get<std::uint64_t>(), 1700000000u);
  EXPECT_EQ(project["state"], "done");
  EXPECT_EQ(project["left"], 42);
  std::vector<std::string> stages;
  for (const auto& e : f.events->named("subs-progress")) {
    const double pct = e.payload["pct"].get<double>();
    // Keeps the first and last event of a stage and drops the progress in between. A finished job
    // reports "done" at 0 and again at 1, hence the two entries below.
    if (e.payload["stage"] != "info" && (pct == 0 || pct == 1)) stages.push_back(e.payload["stage"].get<std::string>());
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"queue", "words", "phrases", "titles", "done", "done"}));
  const auto info = f.h.call("subs_project", parse(R"({"id": "Interview"})"));
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.value["state"], "done");
  EXPECT_EQ(info.value["out"], (folder / "titles.json").string());
}

TEST(SubsStart, TheSameMediaGivesTheSameProject) {
  CommandsFixture f;
  const auto media = f.media("take.mov");
  // A link to the file has to lead to the same project as the file itself.
  fs::create_symlink(media, f.scratch.path() / "media" / "link.mov");
  const auto first = f.start(media, parse(R"({"run": false})"));
  ASSERT_TRUE(first.ok) << first.value.dump();
  // With run set to false the project is created in state "new" and no job is queued.
  EXPECT_EQ(read_project(f.projects() / "take")["state"], "new");
  const auto before = zv::testing::read_text(f.projects() / "take" / "project.json");
  // The key folds letter case: a file whose path differs only in case counts as the same media.
  for (const auto& again : {media, f.scratch.path() / "media" / "link.mov", f.media("TAKE.MOV")}) {
    const auto a = f.start(again);
    EXPECT_EQ(a.value, "take") << again;
  }
  f.join();
  EXPECT_TRUE(f.queued.empty());  // reused: nothing queued, whatever run says
  // The whole text is compared, so reuse may not even rewrite the file in another form.
  EXPECT_EQ(zv::testing::read_text(f.projects() / "take" / "project.json"), before);

  // A project in state "error" is not reused. The next start makes a second folder, "take (2)",
  // while the display name inside stays "take".
  update_project(f.state, f.projects() / "take", [](json::Value& p) { p["state"] = "error"; });
  const auto after_error = f.start(media);
  EXPECT_EQ(after_error.value, "take (2)");
  EXPECT_EQ(read_project(f.projects() / "take (2)")["name"], "take");
  f.join();
  // This start gave no run argument, and a new project is then queued by default, in mode 0.
  ASSERT_EQ(f.queued.size(), 1u);
  EXPECT_EQ(f.queued[0].id, "take (2)");
  EXPECT_EQ(f.queued[0].mode, 0);
}

TEST(SubsStart, NamesAndRefusals) {
  CommandsFixture f;
  // The colon becomes a space and nothing is left of the question mark; a name made of dots alone
  // falls back to "Ролик"; outer spaces are trimmed; 100 letters are cut to 80; a tab becomes a
  // space.
  const std::pair<std::string, std::string> names[] = {
      {"a:b?.wav", "a b"},
      {"....mp3", "Ролик"},
      {"  spaced  .ogg", "spaced"},
      {std::string(100, 'x') + ".mkv", std::string(80, 'x')},
      {"tab\there.opus", "tab here"},
  };
  for (const auto& [file, name] : names) {
    EXPECT_EQ(media_display_name(file), name) << file;
    const auto a = f.start(f.media(file), parse(R"({"run": false})"));
    EXPECT_EQ(a.value, name) << file;
  }
  EXPECT_EQ(media_display_name("Ролик 1 — финал.webm"), "Ролик 1 — финал");

  // For ".mp4" the leading dot belongs to the file name, so there is no extension to accept.
  const std::pair<std::string, std::string> refusals[] = {
      {"take 1 ..mov", "bad_name"},  // the dot goes, the space before it stays
      {".mp4", "bad_media"},
      {"notes.txt", "bad_media"},
      {"noext", "bad_media"},
  };
  for (const auto& [file, code] : refusals) {
    const auto a = f.start(f.media(file));
    EXPECT_FALSE(a.ok) << file;
    EXPECT_EQ(a.value, code) << file;
  }
  // A folder is refused with the same code as a path that does not exist.
  EXPECT_EQ(f.start(f.scratch.path() / "media").value, "no_media");
  EXPECT_EQ(f.start(f.scratch.path() / "nothing.mp4").value, "no_media");
  EXPECT_FALSE(fs::exists(f.projects() / "take 1 "));
  // Counts the folders to show that a refused start leaves nothing behind: only the accepted names
  // have one.
  std::size_t projects = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.projects())) ++projects;
  EXPECT_EQ(projects, std::size(names));
}

TEST(SubsStart, ConcurrentStartsMakeOneProject) {
  CommandsFixture f;
  const auto media = f.media("race.wav");
  std::vector<std::future<zv::testing::Answer>> answers;
  // All eight requests are sent before an answer is awaited, so they can overlap. One of them
  // creates the project, and the others have to find it instead of adding "race (2)".
  for (int i = 0; i < 8; ++i) {
    json::Value args = json::Value::object();
    args["media"] = media.string();
    args["run"] = false;
    answers.push_back(f.h.send("subs_start", args));
  }
  for (auto& a : answers) EXPECT_EQ(a.get().value, "race");
  EXPECT_FALSE(fs::exists(f.projects() / "race (2)"));
}

TEST(SubsJobControl, ResumeRestyleRenderCancel) {
  CommandsFixture f;
  const auto folder = f.make_project("p", R"({"state": "new", "recipe": "base"})");
  const auto id = parse(R"({"id": "p"})");

  // A project made without run: the restyle is stored, nothing queued.
  EXPECT_TRUE(f.h.call("subs_restyle", parse(R"({"id": "p", "recipe": "neon"})")).ok);
  EXPECT_EQ(read_project(folder)["recipe"], "neon");
  // An empty recipe, one with a space and one with a non-ASCII letter are refused; forty letters,
  // below, are too many. None of them may replace the stored "neon".
  for (const char* bad : {"", "a b", "ä"}) {
    json::Value args = parse(R"({"id": "p"})");
    args["recipe"] = bad;
    EXPECT_EQ(f.h.call("subs_restyle", args).value, "bad_recipe");
  }
  {
    json::Value args = parse(R"({"id": "p"})");
    args["recipe"] = std::string(40, 'a');
    EXPECT_EQ(f.h.call("subs_restyle", args).value, "bad_recipe");
  }
  EXPECT_EQ(read_project(folder)["recipe"], "neon");
  f.join();
  EXPECT_TRUE(f.queued.empty());

  // Calls a command, waits for the job and returns the mode and recipe it was queued with.
  // Clearing the list keeps the next call from seeing an old entry. It may only be used for
  // commands that do queue a job, since back() needs an entry.
  const auto queued_mode = [&](const char* cmd, const json::Value& args) {
    const auto a = f.h.call(cmd, args);
    EXPECT_TRUE(a.ok) << cmd << a.value.dump();
    EXPECT_TRUE(a.value.is_null());
    f.join();
    const auto e = f.queued.back();
    f.queued.clear();
    return std::pair<int, std::optional<std::string>>(e.mode, e.recipe);
  };
  EXPECT_EQ(queued_mode("subs_resume", id), (std::pair<int, std::optional<std::string>>(0, std::nullopt)));
  update_project(f.state, folder, [](json::Value& p) { p["state"] = "done"; });
  f.write(folder / "words.json", "{}");
  EXPECT_EQ(queued_mode("subs_restyle", parse(R"({"id": "p", "recipe": "s1"})")).first, 0);  // no resp.txt
  f.write(folder / "resp.txt", "x");
  // The mode of a restyle follows from the files already in the folder: words.json alone gave 0,
  // resp.txt beside it gives 2, and titles.json on top of both gives 1.
  EXPECT_EQ(queued_mode("subs_restyle", parse(R"({"id": "p", "recipe": "s2"})")).first, 2);
  f.write(folder / "titles.json", "{}");
  EXPECT_EQ(queued_mode("subs_restyle", parse(R"({"id": "p", "recipe": "s3"})")),
            (std::pair<int, std::optional<std::string>>(1, "s3")));
  EXPECT_EQ(queued_mode("subs_render", id).first, 2);
  // The mov argument alone turns mode 2 into mode 3.
  EXPECT_EQ(queued_mode("subs_render", parse(R"({"id": "p", "mov": true})")).first, 3);

  // A well-formed id without a project is "gone", while an id with a slash is refused as "bad_id".
  for (const char* cmd : {"subs_resume", "subs_render"}) {
    EXPECT_EQ(f.h.call(cmd, parse(R"({"id": "nope"})")).value, "gone") << cmd;
    EXPECT_EQ(f.h.call(cmd, parse(R"({"id": "a/b"})")).value, "bad_id") << cmd;
  }
  EXPECT_EQ(f.h.call("subs_restyle", parse(R"({"id": "nope", "recipe": "x"})")).value, "gone");
  EXPECT_EQ(f.h.call("subs_cancel", parse(R"({"id": "a/b"})")).value, "bad_id");
  // Cancelling does not ask whether the project exists; it checks the id's form and leaves the
  // mark.
  EXPECT_TRUE(f.h.call("subs_cancel", parse(R"({"id": "nobody"})")).ok);
  EXPECT_TRUE(is_cancelled(f.state, "nobody"));
  EXPECT_FALSE(f.h.call("subs_resume", json::Value::object()).ok);  // no id: the argument error
}

TEST(SubsListing, SkipRulesAndNewestFirst) {
  CommandsFixture f;
  EXPECT_EQ(f.h.call("subs_projects").value, json::Value::array());  // no folder yet
  f.make_project("five", R"({"created": 5})");
  // A project without a creation time ranks the same as one with 0, behind all dated ones.
  f.make_project("none", R"({"name": "x"})");
  f.make_project("nine", R"({"created": 9})");
  f.make_project("zero", R"({"created": 0})");
  // None of these four may be listed: a folder without project.json, one where project.json is
  // itself a folder, a plain file, and a folder whose name is not a valid id. The last would come
  // first with its 99 if it were let in.
  fs::create_directories(f.projects() / "empty");
  fs::create_directories(f.projects() / "dir-json" / "project.json");
  f.write(f.projects() / "plain-file", "{}");
  f.make_project("with:colon", R"({"created": 99})");
  const auto list = f.h.call("subs_projects");
  ASSERT_TRUE(list.ok);
  std::vector<std::string> ids;
  for (const auto& p : list.value) ids.push_back(p["id"].get<std::string>());
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], "nine");
  EXPECT_EQ(ids[1], "five");
  // The two without a creation time keep the listing's order between them.
  std::vector<std::string> listed;
  // The order of a directory listing is unspecified, so the expected order is taken from the same
  // kind of iteration instead of being written down.
  for (const auto& e : fs::directory_iterator(f.projects())) {
    const auto n = e.path().filename().string();
    if (n == "none" || n == "zero") listed.push_back(n);
  }
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 2, ids.end()), listed);
  // The number of fields in one entry, which changes whenever a field is added or removed.
  EXPECT_EQ(list.value[0].size(), 26u);

  EXPECT_EQ(f.h.call("subs_project", parse(R"({"id": "empty"})")).value, "gone");
  // A project.json that is a folder counts as no project at all.
  EXPECT_EQ(f.h.call("subs_project", parse(R"({"id": "dir-json"})")).value, "gone");
  EXPECT_EQ(f.h.call("subs_project", parse(R"({"id": "with:colon"})")).value, "bad_id");
  EXPECT_EQ(f.h.call("subs_project", parse(R"({"id": "nine"})")).value["created"], 9);
}

TEST(SubsListing, SubtitleText) {
  CommandsFixture f;
  const auto folder = f.make_project("p", R"({"mov": "/elsewhere/film.mov"})");
  const auto srt = [&] { return f.h.call("subs_srt", parse(R"({"id": "p"})")); };
  EXPECT_EQ(srt().value, "no_srt");
  f.write(folder / "out.mov.srt", "1\nвторой\n");
  EXPECT_EQ(srt().value, "1\nвторой\n");  // the fixed name, whatever `mov` says
  // When both files are there, subs.srt wins over out.mov.srt.
  f.write(folder / "subs.srt", "1\nпервый\n");
  EXPECT_EQ(srt().value, "1\nпервый\n");
  // The byte FF never occurs in UTF-8, so this file is passed over and the text of out.mov.srt is
  // returned.
  f.write(folder / "subs.srt", "bad \xff byte");
  EXPECT_EQ(srt().value, "1\nвторой\n");
  EXPECT_EQ(f.h.call("subs_srt", parse(R"({"id": "gone"})")).value, "gone");
}

TEST(SubsListing, DeleteStopsTheEngineAndTrashesTheFolder) {
  CommandsFixture f;
  f.run_jobs = true;
  zv::testing::install_fake_subs_engine(f.studio());
  zv::testing::install_fake_style_catalog(f.studio());
  // The engine reports one line of progress and then hangs, so the job can only end by being
  // stopped.
  zv::testing::set_fake_subs_plan(f.studio(), parse(R"({"words": {"lines": ["PROGRESS words 0.1"], "hang": true}})"));
  std::vector<fs::path> trashed;
  Status trash_answer = Status{};
  // Renames the folder into the scratch area instead of using the desktop's trash. trash_answer is
  // captured by reference, so the test can switch to a failure later on.
  f.state.trash = [&](const fs::path& p) {
    trashed.push_back(p);
    if (!trash_answer) return trash_answer;
    fs::rename(p, f.scratch.path() / "trash");
    return Status{};
  };
  const auto media = f.media("long.mp4");
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(f.start(media).value, "long");
  // Waits up to 10 seconds (1000 times 10 ms) for the engine's first call, so that the delete
  // meets a job in progress.
  for (int i = 0; i < 1000 && zv::testing::fake_subs_calls(f.studio()).empty(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  {
    // The runner thread may change the set at the same time, so it is read under its mutex. After
    // the join below that is no longer needed.
    std::lock_guard lock(f.state.engines_mutex);
    EXPECT_EQ(f.state.running_engines.size(), 1u);
  }
  const auto answer = f.h.call("subs_delete", parse(R"({"id": "long"})"));
  // Returns only if the delete really stopped the hanging engine.
  f.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_TRUE(f.state.running_engines.empty());
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0], f.projects() / "long");
  EXPECT_FALSE(fs::exists(f.projects() / "long"));

  EXPECT_EQ(f.h.call("subs_delete", parse(R"({"id": "long"})")).value, "gone");
  // The second delete was refused before it reached the trash hook.
  EXPECT_EQ(trashed.size(), 1u);
  f.make_project("kept");
  // A failing trash is passed on as the command's answer, and the project has to stay where it is.
  trash_answer = error("trash");
  EXPECT_EQ(f.h.call("subs_delete", parse(R"({"id": "kept"})")).value, "trash");
  EXPECT_TRUE(fs::exists(f.projects() / "kept" / "project.json"));
}

}  // namespace
}  // namespace zv::subs
