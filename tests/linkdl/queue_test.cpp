/*
 * Runs the job list and its worker thread against a scripted job in place of a real download. A
 * test fills in the script, starts the threads, enqueues jobs and polls the store until the
 * expected state shows up. The worker calls the runner with a job id and turns the returned
 * outcome into state, error texts, events, log lines and the saved file. Other tests leave the
 * threads off and check how the list is trimmed and how the table of emit times is pruned.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "linkdl/store.h"
#include "records/files.h"
#include "tests/linkdl/store_fixture.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::job;
using zv::testing::read_text;
using zv::testing::ScopedFakeEvents;

// A stand-in download job: each run waits until the test releases it, then returns what the test
// scripted for that id (a file in the scratch folder by default).
struct StandInJob {
  // Shared by the worker thread, which runs the jobs, and the test thread, which reads and
  // releases them. The two maps are filled without the lock, so that has to happen before the
  // threads start.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  std::map<std::string, JobOutcome> outcomes;
  std::map<std::string, std::function<void(LinkdlStore&)>> during;
  bool hold = false;
  fs::path files;

  JobRunner runner() {
    return [this](LinkdlStore& store, const std::string& id) {
      std::function<void(LinkdlStore&)> step;
      {
        // This lock ends before the step runs. The step may call back into the store for as long
        // as it likes, and the second lock below would deadlock if the first were still held, as
        // std::mutex is not recursive.
        std::unique_lock lock(mutex);
        started.push_back(id);
        changed.notify_all();
        changed.wait(lock, [this] { return !hold; });
        if (auto it = during.find(id); it != during.end()) step = it->second;
      }
      if (step) step(store);
      std::lock_guard lock(mutex);
      if (auto it = outcomes.find(id); it != outcomes.end()) return it->second;
      // With no scripted outcome the job succeeds with a file of 2,500,000 bytes, the number
      // behind the size and log checks below.
      const fs::path file = files / (id + ".mp4");
      (void)files::write_file(file, std::string(2500000, 'v'));
      return JobOutcome{file, {}};
    };
  }
  // Opens the gate for good: hold stays false, so later jobs pass without waiting.
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
  std::vector<std::string> started_ids() {
    std::lock_guard lock(mutex);
    return started;
  }
};

struct Queue {
  testing::StoreFolders f;
  StandInJob stand_in;
  std::unique_ptr<LinkdlStore> store;
  Queue() {
    stand_in.files = f.scratch.path();
    store = std::make_unique<LinkdlStore>(f.env(stand_in.runner()));
  }
  void start() { store->start_threads(); }
  std::string state(const std::string& id) {
    auto item = store->linkdl_find_item(id);
    return item ? item->state : "<gone>";
  }
};

TEST(QueueEnqueue, InsertReplacesByIdAtTheHeadAndTrimsOnlyFinishedJobsPast500) {
  Queue q;
  ScopedFakeEvents events;
  q.store->linkdl_enqueue(job("a", "done"), true);
  q.store->linkdl_enqueue(job("b", "done"), true);
  // The same id again replaces the old entry and moves it to the head, so the list stays at two
  // while the event count reaches three.
  LdItem again = job("a");
  again.title = "again";
  q.store->linkdl_enqueue(again, true);
  auto items = q.store->linkdl_state_snapshot().items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "a");
  EXPECT_EQ(items[0].title, "again");
  EXPECT_EQ(items[1].id, "b");
  EXPECT_EQ(events->named("linkdl-item").size(), 3u);
  EXPECT_EQ(parse_saved(read_text(q.f.store_file()))->items.size(), 2u) << "saved after each";

  // A list of 500 (as a stored file holds it) gains one more.
  auto with_500 = [](testing::StoreFolders& f) {
    Saved saved;
    for (int i = 0; i < 500; ++i) saved.items.push_back(job("j" + std::to_string(i), "done"));
    fs::create_directories(f.store_dir);
    (void)files::write_file(f.store_file(), saved_to_text(saved));
  };
  Queue full;
  with_500(full.f);
  // The constructor made its store before the file was written, so a new store is needed to load
  // the 500 jobs.
  full.store = std::make_unique<LinkdlStore>(full.f.env());
  for (int i = 0; i < 500; ++i) full.store->update_item("j" + std::to_string(i), [](LdItem& it) { it.state = "download"; });
  full.store->linkdl_enqueue(job("one-more", "download"), true);
  EXPECT_EQ(full.store->linkdl_state_snapshot().items.size(), 501u) << "no finished job to drop";

  Queue mixed;
  with_500(mixed.f);
  mixed.store = std::make_unique<LinkdlStore>(mixed.f.env());
  // Odd ids become active and even ones stay done. The new job makes 501, one too many. The search
  // for a finished job starts at the tail: j499 is active and skipped, so j498 goes.
  for (int i = 1; i < 500; i += 2) mixed.store->update_item("j" + std::to_string(i), [](LdItem& it) { it.state = "download"; });
  mixed.store->linkdl_enqueue(job("new"), true);
  items = mixed.store->linkdl_state_snapshot().items;
  ASSERT_EQ(items.size(), 500u);
  EXPECT_EQ(items.front().id, "new");
  EXPECT_FALSE(mixed.store->linkdl_find_item("j498")) << "the oldest finished job went";
  EXPECT_TRUE(mixed.store->linkdl_find_item("j499"));
  EXPECT_TRUE(mixed.store->linkdl_find_item("j496"));
}

TEST(QueueWorker, RunsJobsOneAtATimeInOrderAndRecordsTheOutcome) {
  Queue q;
  ScopedFakeEvents events;
  // What the second job sees when it starts: the first one's outcome recorded, emitted and saved.
  std::string state_seen, saved_seen;
  bool emitted_seen = false;
  // Runs on the worker thread as the second job begins, so it catches what had been recorded by
  // then. New jobs go to the head of the list, which puts "first" at the back although it runs
  // first.
  q.stand_in.during["second"] = [&](LinkdlStore& store) {
    state_seen = store.linkdl_find_item("first")->state;
    saved_seen = parse_saved(read_text(q.f.store_file()))->items.back().state;
    for (const auto& e : events->named("linkdl-item"))
      emitted_seen = emitted_seen || (e.payload["id"] == "first" && e.payload["state"] == "done");
  };
  q.start();
  ::testing::internal::CaptureStdout();
  q.store->linkdl_enqueue(job("first"), true);
  q.store->linkdl_enqueue(job("second"), true);
  // The result is kept and checked only after the capture has ended. A failing ASSERT returns at
  // once and would leave stdout captured for the tests that follow.
  const bool finished = eventually([&] { return q.state("second") == "done"; });
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(finished);
  EXPECT_EQ(state_seen, "done");
  EXPECT_EQ(saved_seen, "done");
  EXPECT_TRUE(emitted_seen);
  EXPECT_EQ(q.stand_in.started_ids(), (std::vector<std::string>{"first", "second"}));
  const LdItem done = *q.store->linkdl_find_item("first");
  EXPECT_EQ(done.pct, 1.0);
  EXPECT_EQ(done.size, 2500000u);
  EXPECT_EQ(done.path, (q.f.scratch.path() / "first.mp4").string());
  EXPECT_GT(done.done_at, 1700000000u);
  EXPECT_EQ(done.err, "");
  // 2,500,000 bytes print as 2.5, so a megabyte here is 1,000,000 bytes.
  EXPECT_NE(log.find("linkdl: first готово за 0 с, 2.5 МБ"), std::string::npos) << log;
}

TEST(QueueWorker, AJobNoLongerQueuedWhenTakenIsSkippedSilently) {
  Queue q;
  ScopedFakeEvents events;
  // Set before the threads start, so the first job is sure to stop inside the runner while the
  // second is still in the queue.
  q.stand_in.hold = true;
  q.start();
  q.store->linkdl_enqueue(job("running"), true);
  q.store->linkdl_enqueue(job("waiting"), true);
  // Without this wait the change below could come before the worker has taken the first job.
  ASSERT_TRUE(eventually([&] { return q.stand_in.started_ids().size() == 1; }));
  q.store->update_item("waiting", [](LdItem& i) { i.state = "canceled"; });
  // Counted after the cancel, so an event from that update is not mistaken for one from the
  // worker.
  const auto events_before = events->named("linkdl-item").size();
  q.stand_in.release();
  ASSERT_TRUE(eventually([&] { return q.state("running") == "done"; }));
  // That a job does not start cannot be polled for, so the worker gets a moment in which it could
  // wrongly take it.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(q.stand_in.started_ids(), std::vector<std::string>{"running"});
  EXPECT_EQ(q.state("waiting"), "canceled");
  EXPECT_EQ(events->named("linkdl-item").size(), events_before + 1) << "only the running job's outcome";
}

TEST(QueueWorker, CancelMarksErrorsAndTheirReasons) {
  Queue q;
  const fs::path downloads = q.f.scratch.path() / "dl";
  ASSERT_TRUE(q.store->set_dir(downloads.string()));
  // A job's working folder is named .linkdl- plus its id, under the chosen download folder. The
  // nested folder checks that removal is recursive.
  fs::create_directories(downloads / ".linkdl-cancel-me" / "part");
  fs::create_directories(downloads / ".linkdl-net");
  // The mark is set during the run, and the job then reports "unknown". The mark must win, or a
  // killed tool would show up as an error.
  q.stand_in.during["cancel-me"] = [](LinkdlStore& s) { s.set_cancel_mark("cancel-me", true); };
  q.stand_in.outcomes["cancel-me"] = JobOutcome{std::nullopt, {"unknown", "killed"}};
  // This job has no scripted outcome, so it returns a file. A finished file outranks the cancel
  // mark, and the job ends as done.
  q.stand_in.during["done-anyway"] = [](LinkdlStore& s) { s.set_cancel_mark("done-anyway", true); };
  // No mark is set here: the reported kind alone is enough to make the job canceled.
  q.stand_in.outcomes["own-cancel"] = JobOutcome{std::nullopt, {"canceled", ""}};
  q.stand_in.outcomes["unknown"] =
      JobOutcome{std::nullopt, {"unknown", "[download] 5%\nERROR: Postprocessing: /tmp/x.mp4 broke at frame 123456"}};
  q.stand_in.outcomes["net"] = JobOutcome{std::nullopt, {"network", "ERROR: timed out"}};
  q.start();
  ::testing::internal::CaptureStdout();
  for (const char* id : {"cancel-me", "done-anyway", "own-cancel", "unknown", "net"}) q.store->linkdl_enqueue(job(id), true);
  // Jobs run one at a time in order, so once the last one has failed the other four have their
  // outcomes too.
  const bool finished = eventually([&] { return q.state("net") == "error"; });
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(finished);

  const LdItem canceled = *q.store->linkdl_find_item("cancel-me");
  EXPECT_EQ(canceled.state, "canceled");
  EXPECT_EQ(canceled.err, "canceled");
  EXPECT_EQ(canceled.err_text, "Отменено");
  EXPECT_FALSE(fs::exists(downloads / ".linkdl-cancel-me"));
  EXPECT_NE(log.find("linkdl: cancel-me отменено"), std::string::npos) << log;
  EXPECT_FALSE(q.store->is_cancel_marked("cancel-me"));

  EXPECT_EQ(q.state("done-anyway"), "done");
  EXPECT_FALSE(q.store->is_cancel_marked("done-anyway")) << "the mark is gone after the run";
  EXPECT_EQ(q.state("own-cancel"), "canceled");

  const LdItem unknown = *q.store->linkdl_find_item("unknown");
  EXPECT_EQ(unknown.state, "error");
  EXPECT_EQ(unknown.err, "unknown");
  // The reason comes from the ERROR line, without its prefix, the path and the frame number. The
  // progress line before it is left out here, though the log keeps the raw text.
  EXPECT_EQ(unknown.why, "Postprocessing: broke at frame");
  EXPECT_NE(log.find("linkdl: unknown ошибка unknown — [download] 5%"), std::string::npos) << log;

  const LdItem net = *q.store->linkdl_find_item("net");
  EXPECT_EQ(net.why, "");
  EXPECT_EQ(net.err_text, "Нет связи с сайтом — проверьте интернет и попробуйте ещё раз");
  EXPECT_TRUE(fs::exists(downloads / ".linkdl-net")) << "kept for a retry";
}

TEST(QueueWorker, AJobRemovedWhileItRanIsDroppedAndAThrowingJobFails) {
  Queue q;
  q.stand_in.hold = true;
  q.start();
  q.store->linkdl_enqueue(job("removed"), true);
  ASSERT_TRUE(eventually([&] { return q.stand_in.started_ids().size() == 1; }));
  // Gone from the list under its id while it runs (a job of another id stands in its place).
  q.store->update_item("removed", [](LdItem& i) { i.id = "renamed"; });
  q.stand_in.release();
  // Again an absence is being tested, so a fixed pause stands in for polling.
  std::this_thread::sleep_for(200ms);
  // The outcome is looked up by the id the job started with, which no longer matches. The state is
  // still "queued" because taking a job does not change it; that is left to the job itself.
  EXPECT_EQ(q.state("renamed"), "queued") << "no outcome lands on another job";

  Queue t;
  t.store = std::make_unique<LinkdlStore>(t.f.env([](LinkdlStore&, const std::string&) -> JobOutcome {
    // An exception that escaped the worker thread would end the whole process, so it has to be
    // caught there and recorded as a failure of this job.
    throw std::runtime_error("boom");
  }));
  t.start();
  t.store->linkdl_enqueue(job("x"), true);
  ASSERT_TRUE(eventually([&] { return t.state("x") == "error"; }));
  EXPECT_EQ(t.store->linkdl_find_item("x")->err, "unknown");
}

TEST(EmitClock, PastFiftyEntriesOnlyThoseFiveSecondsOldGo) {
  Queue q;
  for (int i = 0; i < 20; ++i) q.store->stamp_item_emit("old-" + std::to_string(i));
  // Puts the first 20 stamps exactly 5000 ms behind the next 30. At 50 entries nothing is pruned;
  // the 51st stamp removes the 20 old ones and leaves 31, so an age of exactly 5 s counts as old.
  q.f.steady_offset_ms += 5000;
  for (int i = 0; i < 30; ++i) q.store->stamp_item_emit("new-" + std::to_string(i));
  EXPECT_EQ(q.store->emit_clock_size(), 50u);
  q.store->stamp_item_emit("new-30");
  EXPECT_EQ(q.store->emit_clock_size(), 31u);

  Queue young;
  // All 51 stamps are fresh, so none may go: 50 is the size at which pruning starts, not a hard
  // limit.
  for (int i = 0; i < 51; ++i) young.store->stamp_item_emit(std::to_string(i));
  EXPECT_EQ(young.store->emit_clock_size(), 51u);
  EXPECT_TRUE(young.store->last_item_emit("0"));
  EXPECT_FALSE(young.store->last_item_emit("none"));
}

}  // namespace
}  // namespace zv::linkdl
