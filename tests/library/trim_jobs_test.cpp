/*
 * Runs the silence-trimming jobs on real WAV files and checks their answers, the cut copies, the
 * progress events and the stored trim database together. The fixture swaps in a stepping clock, a
 * recording progress sink and a counting wrapper around the real trim, so a test can tell a fresh
 * trim from an answer taken from the store. Many steps build on the store left by the step before,
 * so their order within a test matters. The last test sends the same operations through the
 * command dispatcher and compares the reply texts.
 */
#include "library/trim_jobs.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "library/sound_files.h"
#include "commands/dispatcher.h"
#include "library/commands.h"
#include "library/trim_store.h"
#include "core/runtime.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Low, to keep the files small; 0.4 s is 3200 samples, so the times used here fall on whole
// samples.
constexpr std::uint32_t kRate = 8000;

// The store indexes items, files and off by this folded key, while its folders keep the path text.
std::string key(const fs::path& p) { return sfx_path_key(p); }

// A 16-bit sound of `total_s` seconds, loud from from_s to to_s.
void write_sound(const fs::path& path, double total_s, double from_s, double to_s) {
  const auto n = static_cast<std::size_t>(total_s * kRate);
  std::vector<float> s(n, 0.0f);
  // The bound on n keeps a loud span that runs past the end from writing outside the buffer.
  for (auto i = static_cast<std::size_t>(from_s * kRate); i < static_cast<std::size_t>(to_s * kRate) && i < n; ++i) {
    // The sign flips at each sample, so the loud span has no zero sample that could pass for
    // silence.
    s[i] = (i % 2 ? 0.5f : -0.5f);
  }
  ASSERT_TRUE(write_wav_part(SampleView{s, 1, kRate, 16, false}, 0, n, 0, 0, path));
}
// Lead 0.4 s less a 5 ms margin is 0.395 s, and the tail of 0.4 s loses 0.34 s, leaving 0.265 s of
// the original second.
void write_cut_sound(const fs::path& p) { write_sound(p, 1.0, 0.4, 0.6); }     // lead and tail cut
void write_full_sound(const fs::path& p) { write_sound(p, 0.5, 0.0, 0.5); }    // nothing to cut
// Has a sound's extension but no WAV header, so the walk lists it and the trim fails.
void write_bad_sound(const fs::path& p) { std::ofstream(p) << "not a sound at all"; }

// A fake monotonic clock that moves 50 ms whenever it is read.
struct StepClock {
  // Atomic, because the job may read the clock from several threads.
  std::atomic<std::int64_t> ms{0};
  std::chrono::steady_clock::time_point read() {
    // fetch_add returns the value before the step, so 50 is added again: the first read gives 50
    // ms, the second 100 ms.
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.fetch_add(50) + 50));
  }
  // Looks without advancing, so stamping an event does not disturb the intervals the job measures.
  std::int64_t current() const { return ms.load(); }
};

// One progress event as sent, with the fake time at which it arrived.
struct Progress {
  std::string folder;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::int64_t at_ms = 0;
};

// GoogleTest builds a new fixture for each test, so the store, the counter and the events start
// afresh. The callbacks capture this and must not outlive it; tests that start threads therefore
// wait for them before ending.
class TrimJobs : public ::testing::Test {
 protected:
  TrimJobs() {
    lib_ = scratch_.path() / "Lib";
    fs::create_directories(lib_);
    env_.now = [this] { return clock_.read(); };
    env_.emit_progress = [this](const json::Value& v) {
      // Events may come from a worker thread while the test thread takes them.
      std::lock_guard hold(events_lock_);
      events_.push_back(Progress{v.at("folder").get<std::string>(), v.at("done").get<std::uint64_t>(),
                                 v.at("total").get<std::uint64_t>(), clock_.current()});
      // The payload must survive being written as text and parsed back unchanged.
      EXPECT_EQ(v.dump(), json::Value::parse(v.dump()).dump());
    };
    env_.sfx_paths = [this] { return std::vector<std::string>{lib_.string()}; };
    env_.export_dir = [this] { return scratch_.path() / "export"; };
    env_.workers = 4;
    env_.trim = [this](const fs::path& s, const fs::path& o, const RetryTarget& r) {
      // Counted before the trim runs, so sounds that fail to decode count as well.
      ++decodes_;
      return trim_silence_write(s, o, r);
    };
  }

  std::vector<Progress> take_events() {
    std::lock_guard hold(events_lock_);
    // Leaves the list empty, so the next call returns only the events of the run in between.
    return std::exchange(events_, {});
  }
  // Copies are grouped under the name of the trimmed folder, here "Lib", and keep their place
  // within it.
  fs::path copies() const { return scratch_.path() / "export" / "Обрезанные звуки" / "Lib"; }

  zv::testing::TempHome home_;
  zv::testing::ScratchDir scratch_;
  fs::path lib_;
  StepClock clock_;
  TrimJobEnv env_;
  std::mutex events_lock_;
  std::vector<Progress> events_;
  std::atomic<int> decodes_{0};
};

TEST_F(TrimJobs, FolderCountsProgressAndRerun) {
  for (int i = 0; i < 6; ++i) write_cut_sound(lib_ / ("cut" + std::to_string(i) + ".wav"));
  for (int i = 0; i < 3; ++i) write_full_sound(lib_ / "sub" / ("full" + std::to_string(i) + ".wav"));
  write_bad_sound(lib_ / "bad.wav");
  ::testing::internal::CaptureStdout();
  // The trailing "/" must not reach the events or the store, which are compared with the plain
  // path below.
  auto first = sfx_trim_job(lib_.string() + "/", env_);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first) << first.error();
  // 6 cut, 3 with nothing to cut and 1 unreadable make 10. The unreadable one counts in the total
  // and does not stop the job.
  EXPECT_EQ(first->total, 10u);
  EXPECT_EQ(first->cut, 6u);
  EXPECT_EQ(first->failed, 1u);
  // Each cut sound loses 0.395 s before (0.4 s less the 5 ms margin) and 0.34 s after.
  EXPECT_NEAR(first->saved, 6 * (0.395 + 0.34), 1e-9);
  EXPECT_NE(printed.find(">>> TRIM SKIP " + (lib_ / "bad.wav").string() + ": "), std::string::npos) << printed;
  EXPECT_EQ(decodes_.load(), 10);

  const auto events = take_events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().done, 0u);
  EXPECT_EQ(events.back().done, 10u);
  for (const auto& e : events) {
    EXPECT_EQ(e.folder, lib_.string());
    EXPECT_EQ(e.total, 10u);
  }
  // Leaves out the first and last events, which are sent whatever the interval. The clock moves in
  // steps of 50 ms, so a gap above 120 ms means at least 150 ms.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_GT(events[i].at_ms - events[i - 1].at_ms, 120) << i;
    EXPECT_LT(events[i].done, 10u);
  }
  EXPECT_TRUE(fs::exists(copies() / "cut0.wav"));
  EXPECT_FALSE(fs::exists(copies() / "sub"));  // nothing cut there

  const TrimDb db = load_trims();
  EXPECT_EQ(db.folders, std::vector<std::string>{lib_.string()});
  // Uncut and unreadable sounds are stored too; without their entries the second run would decode
  // them again.
  EXPECT_EQ(db.items.size(), 10u);
  EXPECT_TRUE(db.items.at(key(lib_ / "bad.wav")).err);
  EXPECT_EQ(db.items.at(key(lib_ / "cut3.wav")).out, (copies() / "cut3.wav").string());

  auto second = sfx_trim_job(lib_.string(), env_);
  ASSERT_TRUE(second);
  // The counts and the saved time must come out the same from stored entries alone.
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(decodes_.load(), 10);  // nothing decoded again
  const auto again = take_events();
  // With nothing left to trim there is a single event, 0 of 0.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].done, 0u);
  EXPECT_EQ(again[0].total, 0u);

  // A deleted copy and a sound of another size are trimmed again, under their earlier names.
  fs::remove(copies() / "cut1.wav");
  // 0.2 s more at 8000 samples of 2 bytes adds 3200 bytes, so the stored size no longer matches.
  write_sound(lib_ / "cut2.wav", 1.2, 0.4, 0.6);
  auto third = sfx_trim_job(lib_.string(), env_);
  ASSERT_TRUE(third);
  // Only the sound with the missing copy and the changed one are decoded: 10 + 2.
  EXPECT_EQ(decodes_.load(), 12);
  EXPECT_TRUE(fs::exists(copies() / "cut1.wav"));
  EXPECT_EQ(load_trims().items.at(key(lib_ / "cut2.wav")).out, (copies() / "cut2.wav").string());
  // The new copy takes over the earlier name instead of getting a numbered one beside it.
  EXPECT_FALSE(fs::exists(copies() / "cut2 (2).wav"));
}

TEST_F(TrimJobs, SecondFolderJobIsBusyAndASingleTrimWaits) {
  write_cut_sound(lib_ / "a.wav");
  write_cut_sound(lib_ / "b.wav");
  std::promise<void> entered;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  std::atomic<bool> first_call{true};
  std::atomic<int> job_trims_done{0};
  TrimJobEnv blocking = env_;
  // One worker, so the second sound cannot be trimmed while the first is held.
  blocking.workers = 1;
  blocking.trim = [&](const fs::path& s, const fs::path& o, const RetryTarget& r) {
    // Only the first call sees true: it reports that the job is running and then blocks until the
    // test lets it go.
    if (first_call.exchange(false)) {
      entered.set_value();
      release_future.wait();
    }
    auto e = trim_silence_write(s, o, r);
    ++job_trims_done;
    return e;
  };
  auto job = std::async(std::launch::async, [&] { return sfx_trim_job(lib_.string(), blocking); });
  // Without this wait the next call could come before the job has started, and would then run
  // instead of being refused.
  entered.get_future().wait();

  // Must return at once: the job is released only further down, so a call that waited would hang
  // the test.
  auto busy = sfx_trim_job(lib_.string(), env_);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "busy");

  int seen_by_single = -1;
  TrimJobEnv single = env_;
  single.trim = [&](const fs::path& s, const fs::path& o, const RetryTarget& r) {
    // Read at the moment the single trim begins. The test reads the plain int only after
    // one.get(), which orders the two threads.
    seen_by_single = job_trims_done.load();
    return trim_silence_write(s, o, r);
  };
  write_cut_sound(scratch_.path() / "loose.wav");
  auto one = std::async(std::launch::async, [&] { return sfx_trim_file((scratch_.path() / "loose.wav").string(), single); });
  // Comes after the single trim was launched. Whether that thread reaches the job before or after
  // this point, it must see both folder sounds done.
  release.set_value();
  ASSERT_TRUE(job.get());
  auto answer = one.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(seen_by_single, 2);  // it ran only after the folder job had trimmed everything
}

TEST_F(TrimJobs, MissingFolderOrFile) {
  write_cut_sound(lib_ / "a.wav");
  // A file given as a folder gets the same answer as a path that does not exist.
  for (const fs::path& p : {lib_ / "a.wav", scratch_.path() / "missing"}) {
    auto r = sfx_trim_job(p.string(), env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Папка не найдена");
  }
  // A refused call must not even create the store.
  EXPECT_FALSE(fs::exists(*trims_path()));
  auto f = sfx_trim_file(lib_.string(), env_);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "Файл не найден");
  EXPECT_FALSE(fs::exists(*trims_path()));
}

TEST_F(TrimJobs, FolderListAndRevertTables) {
  const fs::path drums = lib_ / "Drums";
  fs::create_directories(drums);
  write_cut_sound(drums / "Kick.wav");
  const std::string kick = key(drums / "Kick.wav");

  ASSERT_TRUE(sfx_trim_job(drums.string() + "/", env_));
  EXPECT_EQ(load_trims().folders, std::vector<std::string>{drums.string()});
  // Trimming the parent replaces the Drums entry, which it covers. The other way round, below,
  // Drums is added beside Lib.
  ASSERT_TRUE(sfx_trim_job(lib_.string(), env_));
  EXPECT_EQ(load_trims().folders, std::vector<std::string>{lib_.string()});
  ASSERT_TRUE(sfx_trim_job(drums.string(), env_));
  EXPECT_EQ(load_trims().folders, (std::vector<std::string>{lib_.string(), drums.string()}));

  // Takes out exactly the folder named; the parent that contains it stays.
  ASSERT_TRUE(sfx_trim_revert(drums.string()));
  EXPECT_EQ(load_trims().folders, std::vector<std::string>{lib_.string()});

  ASSERT_TRUE(sfx_trim_revert_file((drums / "Kick.wav").string()));
  // The second call must not add the key to off twice.
  ASSERT_TRUE(sfx_trim_revert_file((drums / "Kick.wav").string()));
  EXPECT_EQ(load_trims().off, std::vector<std::string>{kick});

  // A sound that belongs to nothing changes nothing, but the store is still written.
  const auto before = fs::last_write_time(*trims_path());
  // Set back an hour, so a rewrite shows even where file times are coarse.
  fs::last_write_time(*trims_path(), before - 1h);
  const TrimDb kept = load_trims();
  ASSERT_TRUE(sfx_trim_revert_file((scratch_.path() / "other.wav").string()));
  EXPECT_EQ(load_trims(), kept);
  EXPECT_GT(fs::last_write_time(*trims_path()), before - 1h);

  // Trimming the folder again turns its sounds back on.
  ASSERT_TRUE(sfx_trim_job(lib_.string(), env_));
  EXPECT_TRUE(load_trims().off.empty());

  ASSERT_TRUE(sfx_trim_revert(lib_.string()));
  const TrimDb after = load_trims();
  EXPECT_TRUE(after.folders.empty());
  // Kick.wav is the only sound ever trimmed here, and reverting other.wav added no item.
  EXPECT_EQ(after.items.size(), 1u);  // items and copies stay
  EXPECT_TRUE(fs::exists(copies() / "Drums" / "Kick.wav"));
}

TEST_F(TrimJobs, SingleSound) {
  const fs::path loose = scratch_.path() / "Loose" / "Boom.wav";
  fs::create_directories(loose.parent_path());
  write_cut_sound(loose);
  auto a = sfx_trim_file(loose.string(), env_);
  ASSERT_TRUE(a) << a.error();
  const fs::path copy = scratch_.path() / "export" / "Обрезанные звуки" / "Loose" / "Boom.wav";
  // For a single sound the copy goes under the name of its parent folder, "Loose".
  EXPECT_EQ(a->out, copy.string());
  EXPECT_EQ(json::to_json_text(trim_answer_json(*a)),
            fmt::format(R"({{"path":"{}","lead":0.395,"tail":0.34,"dur":0.265}})", copy.string()));
  auto b = sfx_trim_file(loose.string(), env_);
  ASSERT_TRUE(b);
  // The second answer equals the first and comes from the store, as the count of one decode shows.
  EXPECT_EQ(*b, *a);
  EXPECT_EQ(decodes_.load(), 1);
  EXPECT_EQ(load_trims().files, std::vector<std::string>{key(loose)});

  // A stored entry is not enough: with its copy gone the sound is trimmed again, and its key is
  // not listed twice in files.
  fs::remove(copy);
  ASSERT_TRUE(sfx_trim_file(loose.string(), env_));
  EXPECT_EQ(decodes_.load(), 2);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(load_trims().files.size(), 1u);

  // A sound inside a trimmed folder stays out of `files` and comes back on from `off`.
  write_cut_sound(lib_ / "In.wav");
  ASSERT_TRUE(sfx_trim_job(lib_.string(), env_));
  ASSERT_TRUE(sfx_trim_revert_file((lib_ / "In.wav").string()));
  // The folder already covers this sound, so trimming it only takes its key out of off.
  ASSERT_TRUE(sfx_trim_file((lib_ / "In.wav").string(), env_));
  TrimDb db = load_trims();
  EXPECT_EQ(db.files, std::vector<std::string>{key(loose)});
  EXPECT_TRUE(db.off.empty());

  // Unreadable: recorded with err, answered as an error, and not decoded again while unchanged.
  write_bad_sound(scratch_.path() / "bad.wav");
  ::testing::internal::CaptureStdout();
  auto bad = sfx_trim_file((scratch_.path() / "bad.wav").string(), env_);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "не удалось прочитать звук");
  EXPECT_TRUE(load_trims().items.at(key(scratch_.path() / "bad.wav")).err);
  const int decoded = decodes_.load();
  // Still an error, but answered from the stored err entry: the decode count does not move.
  EXPECT_FALSE(sfx_trim_file((scratch_.path() / "bad.wav").string(), env_));
  EXPECT_EQ(decodes_.load(), decoded);
}

TEST_F(TrimJobs, Status) {
  TrimStatus s = sfx_trim_status(env_);
  EXPECT_TRUE(s.folders.empty());
  EXPECT_TRUE(s.off.empty());
  EXPECT_EQ(s.dir, (scratch_.path() / "export" / "Обрезанные звуки").string());
  // Nothing has been exported yet, so the size is zero rather than an error.
  EXPECT_EQ(s.bytes, 0u);

  write_cut_sound(lib_ / "a.wav");
  write_cut_sound(lib_ / "b.wav");
  ASSERT_TRUE(sfx_trim_job(lib_.string(), env_));
  // The entry for b.wav remains in the store, but a missing copy adds nothing to bytes.
  fs::remove(copies() / "b.wav");
  s = sfx_trim_status(env_);
  EXPECT_EQ(s.folders, std::vector<std::string>{lib_.string()});
  EXPECT_EQ(s.bytes, fs::file_size(copies() / "a.wav"));
}

TEST_F(TrimJobs, StoreFormAndDamagedStore) {
  ASSERT_TRUE(save_trims(TrimDb{}));
  // Pins the exact text, including the order of the fields and that empty lists are written out.
  EXPECT_EQ(zv::testing::read_text(*trims_path()), R"({"folders":[],"items":{},"files":[],"off":[]})");
  // A repeated key makes the whole store refused, rather than letting one of the two values win.
  std::ofstream(*trims_path()) << R"({"folders":["/a"],"folders":["/b"]})";
  EXPECT_EQ(load_trims(), TrimDb{});
  // An unknown field is ignored and absent ones take their defaults, so this loads although it
  // holds only part of the form.
  std::ofstream(*trims_path()) << R"({"off":["k"],"extra":1,"items":{"k":{"mtime":1,"size":2,"dur":0.5}}})";
  const TrimDb db = load_trims();
  EXPECT_EQ(db.off, std::vector<std::string>{"k"});
  // TrimEntry puts size before mtime, the reverse of the text above: size 2, mtime 1.
  EXPECT_EQ(db.items.at("k"), (TrimEntry{2, 1, std::nullopt, 0, 0, 0.5, false}));
}

// A store damaged by one byte is not lost to the next trim: it is kept, with the copies it
// remembers, before the job replaces it, and the log says so once.
TEST_F(TrimJobs, DamagedStoreIsKeptBeforeTheNextSave) {
  write_cut_sound(lib_ / "a.wav");
  const std::string damaged =
      R"({"folders":["/Old"],"items":{"k":{"size":2,"mtime":1,"out":"/Old/k.wav","dur":0.5}},"files":[],"off":[])";
  // Nothing has been saved yet in this test, so the data folder may not exist.
  fs::create_directories(trims_path()->parent_path());
  std::ofstream(*trims_path()) << damaged;  // the closing brace is missing
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(sfx_trim_job(lib_.string(), env_));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(zv::testing::read_text(fs::path(*trims_path()).concat(".bad")), damaged);
  // Only the new folder is listed: nothing from the damaged text is carried over, and "/Old"
  // survives in the .bad file alone.
  EXPECT_EQ(load_trims().folders, std::vector<std::string>{lib_.string()});
  const std::string line = "sfx_trims.json не прочитался, сохранён как sfx_trims.json.bad\n";
  const auto first = printed.find(line);
  EXPECT_NE(first, std::string::npos) << printed;
  // Searching on from just past the first match finds a second line if there is one.
  EXPECT_EQ(printed.find(line, first + 1), std::string::npos) << "kept once: " << printed;
}

TEST_F(TrimJobs, CommandReplies) {
  write_cut_sound(lib_ / "a.wav");
  commands::App app;
  Runtime runtime(2, 4);
  commands::Dispatcher d(app, runtime, {.check_replies = true});
  const LibraryEnv env{env_, {}, {}, {}, {}};
  register_library_commands(d, env);
  auto call = [&](const std::string& name, const std::string& args) {
    // A promise can only be moved; sharing it makes the reply callback copyable and keeps the
    // promise alive until the reply arrives.
    auto promise = std::make_shared<std::promise<std::pair<bool, json::Value>>>();
    auto fut = promise->get_future();
    d.invoke(commands::Call{name, json::Value::parse(args), nullptr, commands::ReplyHandle([promise](bool ok, json::Value v) {
                              promise->set_value({ok, std::move(v)});
                            })});
    EXPECT_EQ(fut.wait_for(30s), std::future_status::ready);
    auto r = fut.get();
    // The flag tells success from failure, and the value is compared as text, which also pins the
    // order of the fields.
    return std::make_pair(r.first, r.second.dump());
  };
  const std::string dir = (scratch_.path() / "export" / "Обрезанные звуки").string();
  EXPECT_EQ(call("sfx_trim_status", "{}"),
            std::make_pair(true, fmt::format(R"({{"folders":[],"off":[],"dir":"{}","bytes":0}})", dir)));
  // A failed command replies with its message as a bare JSON string, hence the inner quotes.
  EXPECT_EQ(call("sfx_trim_folder", fmt::format(R"({{"folder":"{}"}})", (lib_ / "nope").string())),
            std::make_pair(false, std::string(R"("Папка не найдена")")));
  EXPECT_EQ(call("sfx_trim_folder", fmt::format(R"({{"folder":"{}"}})", lib_.string())),
            std::make_pair(true, std::string(R"({"total":1,"cut":1,"failed":0,"saved":0.7350000000000001})")));  // 0.395 + 0.34
  EXPECT_EQ(call("sfx_trim_file", fmt::format(R"({{"path":"{}"}})", (lib_ / "a.wav").string())),
            std::make_pair(true, fmt::format(R"({{"path":"{}","lead":0.395,"tail":0.34,"dur":0.265}})",
                                             (copies() / "a.wav").string())));
  // A command with nothing to report replies null.
  EXPECT_EQ(call("sfx_trim_revert_file", fmt::format(R"({{"path":"{}"}})", (lib_ / "a.wav").string())),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(call("sfx_trim_revert", fmt::format(R"({{"folder":"{}"}})", lib_.string())),
            std::make_pair(true, std::string("null")));
  EXPECT_TRUE(load_trims().folders.empty());
}

}  // namespace
}  // namespace zv::library
