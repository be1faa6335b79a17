/*
 * Drives the subtitle job queue with its two hooks replaced: one starts a thread, so a test can
 * join the runner, and the other does a job's steps, so no engine program is needed. A test queues
 * a job, looks at the project file and the active set while the steps are held back or the engine
 * lock is taken, then joins the runner and checks the state it left. The number of threads shows
 * whether a call started a runner or found the project already active.
 */
#include "subs/job_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "subs/project_store.h"
#include "tests/subs/subs_fixture.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SubsFixture;

// Runner threads that the test joins, and job steps that wait for the test's word.
struct QueueFixture : SubsFixture {
  // Guards release, steps_run and cancelled_at_start, which the runner's step hook shares with the
  // test's thread.
  std::mutex mutex;
  std::condition_variable cv;
  // Never goes back to false, so after the first finish() the steps of later runs pass straight
  // through.
  bool release = false;
  int steps_run = 0;
  std::vector<bool> cancelled_at_start;
  std::vector<std::thread> threads;

  QueueFixture() {
    state.start_thread = [this](std::function<void()> body) {
      threads.emplace_back(std::move(body));
      return true;
    };
    // Reports its arrival before it blocks, so wait_for_steps can return while the job is held in
    // its steps. The cancel mark is read again after the wait, so a cancel made in between ends
    // the job as "stopped".
    state.job_steps = [this](SubsState& s, const SubsQueueEntry& e, const fs::path&) {
      std::unique_lock lock(mutex);
      ++steps_run;
      cancelled_at_start.push_back(is_cancelled(s, e.id));
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      return is_cancelled(s, e.id) ? StepResult::failure(job_error("stopped", "")) : StepResult::success();
    };
  }
  ~QueueFixture() { finish(); }
  void wait_for_steps(int n) {
    std::unique_lock lock(mutex);
    // The bound keeps a runner that never reaches its steps from hanging the test here.
    cv.wait_for(lock, 10s, [&] { return steps_run >= n; });
  }
  // Sets release under the mutex, so a step that has just found it false cannot miss the wake-up.
  // The mutex must be free again before the join, because the waking step takes it back. Clearing
  // the vector lets the destructor call this a second time.
  void finish() {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
    threads.clear();
  }
  bool active(const std::string& id) {
    std::lock_guard lock(state.active_mutex);
    return state.active_subs_jobs.contains(id);
  }
};

TEST(JobQueue, TwoCallsStartOneRunnerAndTheJobEndsDone) {
  QueueFixture f;
  const auto folder = f.make_project("p", R"({"name": "N", "recipe": "base"})");
  queue_subs_job(f.state, "p", 0, std::string("neon"));
  // The first job is still active, so this call adds no thread, and without a recipe it leaves
  // "neon" in place.
  queue_subs_job(f.state, "p", 0, std::nullopt);
  EXPECT_EQ(f.threads.size(), 1u);
  f.wait_for_steps(1);
  EXPECT_TRUE(f.active("p"));
  EXPECT_TRUE(subs_project_info(f.state, "p", folder).running);
  EXPECT_EQ(read_project(folder)["recipe"], "neon");
  EXPECT_EQ(read_project(folder)["state"], "queue");
  f.finish();
  EXPECT_FALSE(f.active("p"));
  EXPECT_EQ(read_project(folder).dump(), R"({"name":"N","recipe":"neon","state":"done","err":"","err_text":""})");
  const auto stages = f.events->named("subs-progress");
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[0].payload.dump(), R"({"id":"p","stage":"queue","pct":0.0,"text":""})");
  EXPECT_EQ(stages[1].payload.dump(), R"({"id":"p","stage":"done","pct":0.0,"text":""})");
  EXPECT_EQ(stages[2].payload.dump(), R"({"id":"p","stage":"done","pct":1.0,"text":""})");

  queue_subs_job(f.state, "p", 0, std::nullopt);  // after the end: a new run
  // finish() emptied the vector, so the one thread counted here belongs to the new run.
  EXPECT_EQ(f.threads.size(), 1u);
  f.finish();
}

TEST(JobQueue, ACancelReachesOnlyTheRunItWasMeantFor) {
  QueueFixture f;
  const auto folder = f.make_project("p");
  cancel_job(f.state, "p");  // nothing runs: only a mark
  queue_subs_job(f.state, "p", 0, std::nullopt);
  f.wait_for_steps(1);
  // The mark left before the run was queued is gone: queueing an idle project clears it.
  EXPECT_FALSE(f.cancelled_at_start[0]);
  cancel_job(f.state, "p");
  queue_subs_job(f.state, "p", 0, std::nullopt);  // still active: nothing happens, the cancel stays
  EXPECT_TRUE(is_cancelled(f.state, "p"));
  f.finish();
  EXPECT_EQ(read_project(folder)["state"], "stopped");
  EXPECT_FALSE(is_cancelled(f.state, "p"));
  EXPECT_FALSE(f.active("p"));
}

TEST(JobQueue, AFailedStepIsStoredAsTheError) {
  SubsFixture f;
  const auto folder = f.make_project("p");
  std::vector<std::thread> threads;
  f.state.start_thread = [&](std::function<void()> body) {
    threads.emplace_back(std::move(body));
    return true;
  };
  f.state.job_steps = [](SubsState&, const SubsQueueEntry&, const fs::path&) {
    return StepResult::failure(job_error("no_media", "нет файла"));
  };
  queue_subs_job(f.state, "p", 0, std::nullopt);
  for (auto& t : threads) t.join();
  EXPECT_EQ(read_project(folder).dump(), R"({"state":"error","err":"no_media","err_text":"нет файла"})");
}

TEST(JobQueue, StepsThatThrowEndTheJobAsAnErrorAndFreeTheEngine) {
  SubsFixture f;
  const auto folder = f.make_project("p");
  std::vector<std::thread> threads;
  f.state.start_thread = [&](std::function<void()> body) {
    threads.emplace_back(std::move(body));
    return true;
  };
  // The return type is spelled out because a body that only throws would deduce void and not fit
  // the hook.
  f.state.job_steps = [](SubsState&, const SubsQueueEntry&, const fs::path&) -> StepResult {
    throw std::runtime_error("broken step");
  };
  ::testing::internal::CaptureStdout();
  queue_subs_job(f.state, "p", 0, std::nullopt);
  for (auto& t : threads) t.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_project(folder).dump(), R"({"state":"error","err":"other","err_text":"broken step"})");
  EXPECT_TRUE(f.state.active_subs_jobs.empty());
  // Succeeds only if the runner gave the lock back although its steps threw.
  EXPECT_TRUE(f.state.engine_lock.try_lock());
  f.state.engine_lock.unlock();
}

TEST(JobQueue, AJobWaitsInQueueWhileTheEngineLockIsHeld) {
  QueueFixture f;
  const auto folder = f.make_project("p");
  std::unique_lock other_job(f.state.engine_lock);
  queue_subs_job(f.state, "p", 0, std::nullopt);
  // Allows up to 2 seconds (200 times 10 ms) for the state to reach the file.
  for (int i = 0; i < 200 && read_project(folder)["state"] != "queue"; ++i) std::this_thread::sleep_for(10ms);
  const auto info = subs_project_info(f.state, "p", folder);
  EXPECT_EQ(info.state, "queue");
  EXPECT_TRUE(info.running);
  EXPECT_EQ(f.steps_run, 0);
  // Must come before the wait and the join, since the runner cannot get to its steps while the
  // lock is held here.
  other_job.unlock();
  f.wait_for_steps(1);
  f.finish();
}

TEST(JobQueue, AGoneProjectOrAThreadThatCannotStartLeavesTheSet) {
  QueueFixture f;
  queue_subs_job(f.state, "missing", 0, std::nullopt);
  f.finish();
  EXPECT_FALSE(f.active("missing"));
  EXPECT_FALSE(fs::exists(f.projects() / "missing"));

  f.make_project("p");
  // No runner will ever take the id out of the active set in this case, so the queueing call has
  // to do it.
  f.state.start_thread = [](std::function<void()>) { return false; };
  queue_subs_job(f.state, "p", 0, std::nullopt);
  EXPECT_FALSE(f.active("p"));
}

TEST(JobQueue, StagesAndRecipes) {
  SubsFixture f;
  const auto bare = f.projects() / "bare";
  fs::create_directories(bare);
  set_job_stage(f.state, bare, "bare", "words");
  EXPECT_EQ(zv::testing::read_text(bare / "project.json"), "{\n  \"state\": \"words\"\n}");

  const auto folder = f.make_project("p", R"({"state": "new", "name": "N"})");
  set_job_stage(f.state, folder, "p", "phrases");
  EXPECT_EQ(read_project(folder).dump(), R"({"state":"phrases","name":"N"})");

  // A recipe that is missing, null, not a string or empty, or a root that is not an object, falls
  // back to "base".
  for (const char* text : {"{}", R"({"recipe": null})", R"({"recipe": 3})", R"({"recipe": ""})", "[1]"}) {
    f.write(folder / "project.json", text);
    EXPECT_EQ(project_recipe(folder), "base") << text;
  }
  f.write(folder / "project.json", R"({"recipe": "neon"})");
  EXPECT_EQ(project_recipe(folder), "neon");
}

}  // namespace
}  // namespace zv::subs
