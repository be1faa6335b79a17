/*
 * Tests how sound lengths are measured, cached and reported. A scan walks a section's folders,
 * probes the files whose cached entry is missing or outdated, saves the results and answers with
 * the newly measured lengths alone, so a repeated call answers {}. Most tests pass in a probe that
 * counts calls per file, which shows what was measured and what came from the cache. Others cover
 * two scans at once, the command route, the keeper that holds the parsed cache in memory, the
 * folder walk borrowed from a listing, and the probe pool by itself.
 */
#include "library/duration_scan.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <limits>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "audio/decode.h"
#include "commands/dispatcher.h"
#include "library/commands.h"
#include "library/durations_cache.h"
#include "library/listing.h"
#include "library/sound_files.h"
#include "core/data_dirs.h"
#include "core/runtime.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::audio_fixtures;
using zv::testing::read_text;

// Sets a file's modification time to a whole second.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  // The file clock may count from another epoch than the system clock, so the seconds are
  // converted instead of being used directly.
  fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Gives each test a temporary home with one folder of effects and one of music. The effects list
// also names a folder that doesn't exist, so every scan of that section has to get past it.
class DurationScanTest : public ::testing::Test {
 protected:
  DurationScanTest() {
    // home_ is a member and is ready before this body runs, so the data folder is looked up under
    // the temporary home.
    fs::create_directories(*app_data_dir());
    sfx_ = home_.path() / "Sounds";
    music_ = home_.path() / "Music lib";
    fs::create_directories(sfx_ / "Kicks");
    fs::create_directories(music_);
    update_config([&](Config& c) {
      c.sfx_paths = {sfx_.string(), (home_.path() / "gone").string()};
      c.music_paths = {music_.string()};
    });
  }

  // probe_audio, counting the calls per file.
  ProbeFn counting_probe() {
    return [this](const fs::path& p) {
      // The pool may call this from several threads. The lock is held during the measuring too, so
      // files go through this probe one at a time.
      std::lock_guard lock(probed_lock_);
      ++probed_[p.filename().string()];
      return audio::probe_audio(p);
    };
  }
  int probes_of(const std::string& name) {
    std::lock_guard lock(probed_lock_);
    // A name that was never probed is inserted with a count of 0, so asking about it is fine.
    return probed_[name];
  }
  // copy_file throws if the target exists or its folder doesn't, so each call needs a new name in
  // an existing folder.
  void add(const std::string& fixture, const fs::path& to) { fs::copy_file(audio_fixtures().path(fixture), to); }

  zv::testing::TempHome home_;
  fs::path sfx_, music_;
  std::mutex probed_lock_;
  std::map<std::string, int> probed_;
};

TEST_F(DurationScanTest, FirstCallMeasuresSecondAnswersNothingAndLeavesTheFile) {
  add("s16.wav", sfx_ / "Boom.wav");
  add("xing.mp3", sfx_ / "Kicks" / "Kick.MP3");
  add("flac16.flac", music_ / "Song.flac");

  const json::Value first = sfx_durations_scan(std::nullopt, counting_probe());
  // Two and not three: without a section only the effects folders are scanned, and the song stays
  // out. Kick.MP3 counts despite its capital extension.
  ASSERT_EQ(first.size(), 2u) << first.dump();
  EXPECT_DOUBLE_EQ(first.at((sfx_ / "Boom.wav").string()).get<double>(), 2.0);
  EXPECT_NEAR(first.at((sfx_ / "Kicks" / "Kick.MP3").string()).get<double>(), 2.0, 0.06);

  const DurationCache cache = load_durations();
  ASSERT_EQ(cache.size(), 2u);
  // The cache is keyed by sfx_path_key, while the reply uses the plain path text.
  const auto& boom = cache.at(sfx_path_key(sfx_ / "Boom.wav"));
  EXPECT_EQ(boom.size_bytes, fs::file_size(sfx_ / "Boom.wav"));
  EXPECT_EQ(boom.duration_s, 2.0);

  // Everything is known now: no probe, {} and the file not rewritten.
  const std::string before = read_text(*durations_path());
  // Equal bytes alone wouldn't reveal a rewrite of the same content. With the time set far back,
  // any write would show as a newer one.
  set_mtime(*durations_path(), 1'000'000'000);
  EXPECT_EQ(sfx_durations_scan(std::nullopt, counting_probe()), json::Value::object());
  EXPECT_EQ(probes_of("Boom.wav"), 1);
  EXPECT_EQ(read_text(*durations_path()), before);
  EXPECT_EQ(fs::last_write_time(*durations_path()),
            fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'000'000'000))));

  // A new sound: exactly that one is measured and added.
  add("vorbis.ogg", sfx_ / "Kicks" / "New.ogg");
  const json::Value third = sfx_durations_scan(std::nullopt, counting_probe());
  ASSERT_EQ(third.size(), 1u);
  EXPECT_TRUE(third.contains((sfx_ / "Kicks" / "New.ogg").string()));
  EXPECT_EQ(load_durations().size(), 3u);
  EXPECT_EQ(probes_of("Boom.wav"), 1);
}

TEST_F(DurationScanTest, CorruptSoundIsCachedAsZeroAndNotProbedAgain) {
  // A file that can't be measured is left out of the reply but stored with length 0. That entry
  // counts as known, which spares later scans from probing it again.
  ASSERT_TRUE(files::write_file(sfx_ / "Broken.wav", "RIFF....not a sound"));
  add("s16.wav", sfx_ / "Good.wav");
  const json::Value first = sfx_durations_scan(std::nullopt, counting_probe());
  EXPECT_EQ(first.size(), 1u);
  EXPECT_FALSE(first.contains((sfx_ / "Broken.wav").string()));
  const DurationCache cache = load_durations();
  ASSERT_EQ(cache.count(sfx_path_key(sfx_ / "Broken.wav")), 1u);
  EXPECT_EQ(cache.at(sfx_path_key(sfx_ / "Broken.wav")).duration_s, 0.0);

  EXPECT_EQ(sfx_durations_scan(std::nullopt, counting_probe()), json::Value::object());
  EXPECT_EQ(probes_of("Broken.wav"), 1);

  // Touched: measured again.
  set_mtime(sfx_ / "Good.wav", 1'600'000'000);
  const json::Value touched = sfx_durations_scan(std::nullopt, counting_probe());
  EXPECT_EQ(touched.size(), 1u);
  EXPECT_EQ(probes_of("Good.wav"), 2);
}

TEST_F(DurationScanTest, SectionSelectsTheFolders) {
  add("s16.wav", sfx_ / "Boom.wav");
  add("flac16.flac", music_ / "Song.flac");
  const std::string song = (music_ / "Song.flac").string();
  // Only the exact text "music" selects the music folders; "Music" with a capital falls back to
  // the effects, just like "sfx".
  for (const char* other : {"Music", "sfx"}) {
    const json::Value v = sfx_durations_scan(std::string(other), counting_probe());
    EXPECT_FALSE(v.contains(song)) << other;
  }
  const json::Value music = sfx_durations_scan(std::string("music"), counting_probe());
  ASSERT_EQ(music.size(), 1u);
  EXPECT_DOUBLE_EQ(music.at(song).get<double>(), 2.0);
}

TEST_F(DurationScanTest, NoFoldersAnswersNothingAndWritesNothing) {
  update_config([](Config& c) { c.sfx_paths.clear(); });
  EXPECT_EQ(sfx_durations_scan(std::nullopt, counting_probe()), json::Value::object());
  EXPECT_FALSE(fs::exists(*durations_path()));
}

// The second scan must return without waiting for the first. If it waited, the test would hang,
// because the first is released only after the second has answered.
TEST_F(DurationScanTest, ConcurrentCallAnswersEmptyAtOnce) {
  add("s16.wav", sfx_ / "Boom.wav");
  // Counts a single probe, so the folder must hold just one sound: counting a latch below zero is
  // undefined behaviour.
  std::latch probing(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ProbeFn blocking = [&](const fs::path& p) {
    probing.count_down();
    released.wait();
    return audio::probe_audio(p);
  };
  // Declared after the latch and the futures it uses, so it is destroyed first, and the destructor
  // of an async future waits for its thread.
  auto first = std::async(std::launch::async, [&] { return sfx_durations_scan(std::nullopt, blocking); });
  probing.wait();  // the first scan holds the lock and is probing
  EXPECT_EQ(sfx_durations_scan(std::nullopt, counting_probe()), json::Value::object());
  EXPECT_EQ(probes_of("Boom.wav"), 0);
  release.set_value();
  EXPECT_EQ(first.get().size(), 1u);
}

TEST_F(DurationScanTest, ThroughTheDispatcher) {
  add("s16.wav", sfx_ / "Boom.wav");
  // The app, the runtime and the dispatcher are declared in this order so that the dispatcher is
  // destroyed before the other two.
  commands::App app;
  Runtime runtime{2, 4};
  commands::Dispatcher dispatcher(app, runtime, {.check_replies = true});
  const LibraryEnv env;
  register_library_commands(dispatcher, env);
  auto call = [&](json::Value args) {
    // Shared with the reply handler, so the promise stays alive however late the answer comes.
    auto promise = std::make_shared<std::promise<std::pair<bool, json::Value>>>();
    auto answer = promise->get_future();
    commands::ReplyHandle reply([promise](bool ok, json::Value v) { promise->set_value({ok, std::move(v)}); });
    dispatcher.invoke(commands::Call{"sfx_durations", std::move(args), nullptr, std::move(reply)});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return one.
    EXPECT_EQ(answer.wait_for(60s), std::future_status::ready);
    return answer.get();
  };
  const auto [ok, value] = call(json::Value{{"section", nullptr}});
  ASSERT_TRUE(ok) << value.dump();
  // Compared as text to pin the number's form: a whole length is sent as 2.0, not 2. A null
  // section means the effects, as a missing one does in the next call.
  EXPECT_EQ(value.dump(), "{\"" + (sfx_ / "Boom.wav").string() + "\":2.0}");
  const auto [ok2, value2] = call(json::Value::object());
  ASSERT_TRUE(ok2);
  EXPECT_EQ(value2, json::Value::object());
}

TEST_F(DurationScanTest, KeptCacheIsReadAgainOnlyWhenTheFileChanges) {
  DurationsKeeper keeper;
  const fs::path file = *durations_path();
  EXPECT_TRUE(keeper.get(file)->empty());  // missing: empty, and nothing made
  EXPECT_FALSE(fs::exists(file));
  // Each entry is a key with three numbers, the last being the duration. After C++ and JSON
  // unescaping the key is \a.wav.
  ASSERT_TRUE(files::write_file(file, "{\"\\\\a.wav\":[1,2,3.5]}"));
  const auto first = keeper.get(file);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->at("\\a.wav").duration_s, 3.5);
  // Compares the pointers, not the contents, so an equal but freshly parsed cache would fail here.
  EXPECT_EQ(keeper.get(file), first);  // unchanged: the same copy, not read again

  // Another writer replaces the file: read again, even within the same second.
  ASSERT_TRUE(files::write_file(file, "{\"\\\\b.wav\":[4,5,6]}"));
  const auto second = keeper.get(file);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ(second->count("\\b.wav"), 1u);
  EXPECT_EQ(first->count("\\a.wav"), 1u);  // a copy handed out never changes

  // A save through the keeper is kept as written (a duration that is not finite as 0) and is
  // what a fresh reader of the file gets.
  DurationCache c = *second;
  // JSON has no way to write infinity. The keeper must hold the same 0 that a reader of the file
  // gets, or memory and disk would disagree.
  c["\\c.wav"] = {7, 8, std::numeric_limits<double>::infinity()};
  keeper.save(c, file);
  const auto third = keeper.get(file);
  EXPECT_EQ(third->at("\\c.wav").duration_s, 0.0);
  const DurationCache fresh = load_durations(file);
  ASSERT_EQ(fresh.size(), third->size());
  for (const auto& [key, e] : fresh) {
    ASSERT_EQ(third->count(key), 1u) << key;
    EXPECT_EQ(third->at(key).duration_s, e.duration_s) << key;
    EXPECT_EQ(third->at(key).size_bytes, e.size_bytes) << key;
  }
}

TEST_F(DurationScanTest, RightAfterAListingTheListingsWalkIsUsedOnce) {
  add("s16.wav", sfx_ / "Boom.wav");
  add("xing.mp3", sfx_ / "Kicks" / "Kick.MP3");
  add("s16.wav", sfx_ / "Bad\xff.wav");  // not UTF-8: probed by its own bytes
  ListingOptions options;
  // The listing and the duration scan share this object; through it the listing hands over the
  // files it has already found.
  options.memory = std::make_shared<ListingMemory>();
  ASSERT_EQ(sfx_library_scan(false, false, options).size(), 3u);
  // A sound added after the listing is not in its walk: the durations of the listed ones come
  // from the walk the listing made.
  add("vorbis.ogg", sfx_ / "Kicks" / "New.ogg");
  // The answer of three proves that the kept walk was used, since a fresh one would have found
  // New.ogg as a fourth.
  const json::Value first = sfx_durations_scan(std::string("sfx"), counting_probe(), options.memory.get());
  EXPECT_EQ(first.size(), 3u) << first.dump();
  EXPECT_EQ(probes_of("Bad\xff.wav"), 1);
  EXPECT_FALSE(first.contains((sfx_ / "Kicks" / "New.ogg").string()));
  EXPECT_EQ(probes_of("Boom.wav"), 1);
  // The walk serves once: the next call walks the folders and finds the new sound.
  const json::Value second = sfx_durations_scan(std::string("sfx"), counting_probe(), options.memory.get());
  ASSERT_EQ(second.size(), 1u) << second.dump();
  EXPECT_TRUE(second.contains((sfx_ / "Kicks" / "New.ogg").string()));
  EXPECT_EQ(load_durations().size(), 4u);

  // Everything known after a listing: no walk is kept, so the folders are walked.
  ASSERT_EQ(sfx_library_scan(false, false, options).size(), 4u);
  add("s16.wav", sfx_ / "Late.wav");
  // Late.wav came after the listing, so finding it means that the folders were walked anew.
  EXPECT_TRUE(sfx_durations_scan(std::string("sfx"), counting_probe(), options.memory.get()).contains((sfx_ / "Late.wav").string()));

  // Another section's call leaves the walk to the section it is of.
  add("s16.wav", sfx_ / "Later.wav");
  // Later.wav has no known length yet, so this listing does leave a walk behind, unlike the one
  // before.
  ASSERT_EQ(sfx_library_scan(false, false, options).size(), 6u);
  add("s16.wav", sfx_ / "Last.wav");
  EXPECT_TRUE(sfx_durations_scan(std::string("music"), counting_probe(), options.memory.get()).empty());
  // Later.wav present and Last.wav absent together show that the walk survived the music call and
  // was used here.
  const json::Value later = sfx_durations_scan(std::string("sfx"), counting_probe(), options.memory.get());
  EXPECT_TRUE(later.contains((sfx_ / "Later.wav").string())) << later.dump();
  EXPECT_FALSE(later.contains((sfx_ / "Last.wav").string())) << later.dump();
}

TEST(ProbePoolTest, EveryItemIsProbedExactlyOnce) {
  std::vector<ProbeItem> items;
  // Index, size and time all carry the item's number, so a result mixed up with another item's
  // would show. The paths need not exist, as the probe below only reads the number from the name.
  for (std::size_t i = 0; i < 500; ++i) items.push_back({fs::path("/f" + std::to_string(i)), "k" + std::to_string(i), i, i, i});
  // Atomic because the pool may run the probe on several threads at once.
  std::vector<std::atomic<int>> seen(items.size());
  const auto results = run_probe_pool(items, [&](const fs::path& p) -> std::optional<double> {
    const auto i = std::stoul(p.filename().string().substr(1));
    ++seen[i];
    // Every seventh item fails to measure and must come back with length 0 instead of being
    // dropped: 14 gives 0.0, 15 gives 15.0.
    if (i % 7 == 0) return std::nullopt;
    return static_cast<double>(i);
  });
  ASSERT_EQ(results.size(), items.size());
  for (const auto& s : seen) EXPECT_EQ(s.load(), 1);
  for (const auto& r : results) {
    // Each result is checked against its own index, so the test does not depend on the order in
    // which they arrive.
    EXPECT_EQ(r.key, "k" + std::to_string(r.index));
    EXPECT_EQ(r.size_bytes, r.index);
    EXPECT_EQ(r.duration_s, r.index % 7 == 0 ? 0.0 : static_cast<double>(r.index));
  }
  // A single item and an empty list are the smallest inputs; the empty one must return with no
  // results.
  const auto one = run_probe_pool({items[3]}, [](const fs::path&) { return std::optional(1.0); });
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].path_text, "/f3");
  EXPECT_TRUE(run_probe_pool({}).empty());
}

}  // namespace
}  // namespace zv::library
