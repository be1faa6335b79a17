/*
 * Checks the link-download store in scratch folders, both through its own methods and through the
 * linkdl commands. A typical test writes the saved file, then creates a store, which reads the
 * file, repairs it and saves it again at start-up; the snapshot is then compared with the disk.
 * Housekeeping tests call start_threads and then wait_for_housekeeping before they look at any
 * file. Linkdl creates its store on first use, so a test can still prepare files after the Linkdl
 * object exists.
 */
#include "linkdl/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "linkdl/commands.h"
#include "linkdl/tools.h"
#include "records/files.h"
#include "tests/linkdl/store_fixture.h"
#include "tests/linkdl/tool_fixtures.h"
#include "core/data_dirs.h"
#include "tests/support/command_harness.h"
#include "tests/support/temp_home.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using testing::job;
using zv::testing::read_text;
using zv::testing::ScopedFakeEvents;

// The folder is created here because the fixture only names it. A failed ASSERT leaves this helper
// alone, not the calling test, which carries on.
void write_store(const fs::path& file, const Saved& saved) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(files::write_file(file, saved_to_text(saved)));
}

// gtest evaluates the streamed error only when the check fails, so error() is not asked of a good
// result. On failure the empty Saved lets the caller's comparisons fail instead of dereferencing
// nothing.
Saved read_store(const fs::path& file) {
  auto saved = parse_saved(read_text(file));
  EXPECT_TRUE(saved) << saved.error();
  return saved ? *saved : Saved{};
}

TEST(StoreStartUp, RepairsActiveJobsKeepsTheNewest500AndSavesTheDefaultFolder) {
  testing::StoreFolders f;
  ScopedFakeEvents events;
  Saved saved;
  saved.upd = 42;
  for (const char* state : {"queued", "tools", "download", "mux"}) {
    LdItem item = job(std::string("active-") + state, state);
    item.stage = "Склеиваю картинку и звук";
    item.pct = 0.25;
    item.speed = 1e6;
    item.eta = 9;
    item.got = 100;
    item.total = 400;
    saved.items.push_back(item);
  }
  // Four active jobs plus done-0 to done-496 make 501, one over the limit. The list runs from
  // newest to oldest, so the cut takes done-496 from the end and done-495 becomes the last.
  for (int i = 0; saved.items.size() < 501; ++i) saved.items.push_back(job("done-" + std::to_string(i), "done"));
  write_store(f.store_file(), saved);

  LinkdlStore store(f.env());
  const LinkdlState state = store.linkdl_state_snapshot();
  ASSERT_EQ(state.items.size(), 500u);
  EXPECT_EQ(state.items.back().id, "done-495") << "the oldest job is gone";
  // An active state cannot survive a restart, so it turns into an error. Stage, speed and eta
  // describe a running job and are cleared; pct, got and total stay, so the progress reached is
  // still known.
  for (int i = 0; i < 4; ++i) {
    const LdItem& item = state.items[static_cast<std::size_t>(i)];
    EXPECT_EQ(item.state, "error");
    EXPECT_EQ(item.err, "interrupted");
    EXPECT_EQ(item.err_text, "Загрузка прервалась — нажмите «Повторить», докачаем с того же места");
    EXPECT_EQ(item.stage, "");
    EXPECT_EQ(item.speed, 0);
    EXPECT_EQ(item.eta, 0);
    EXPECT_EQ(item.pct, 0.25);
    EXPECT_EQ(item.got, 100u);
    EXPECT_EQ(item.total, 400u);
  }
  const std::string default_dir = (f.music_dir / "Скачанное").string();
  EXPECT_EQ(state.dir, default_dir);
  EXPECT_EQ(store.download_dir_cell(), default_dir);
  EXPECT_FALSE(fs::exists(default_dir)) << "the folder is made only when something needs it";
  const Saved on_disk = read_store(f.store_file());
  EXPECT_EQ(on_disk.items.size(), 500u);
  EXPECT_EQ(on_disk.dir, default_dir);
  EXPECT_EQ(on_disk.upd, 42u);
  EXPECT_EQ(on_disk.items[0].state, "error");
  EXPECT_TRUE(events->events().empty()) << "start-up sends no event";
  struct stat st{};
  ASSERT_EQ(::stat(f.store_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreStartUp, AFileThatDoesNotReadIsKeptAsBadAndReplaced) {
  testing::StoreFolders f;
  fs::create_directories(f.store_dir);
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. That single value makes the whole
  // file unreadable: even its valid dir is dropped for the default, while the old text survives
  // unchanged under the .bad name.
  ASSERT_TRUE(files::write_file(f.store_file(), R"({"dir":"/mine","items":[{"quality":4294967296}]})"));
  LinkdlStore store(f.env());
  EXPECT_TRUE(store.linkdl_state_snapshot().items.empty());
  EXPECT_EQ(read_text(f.store_dir / "linkdl.json.bad"), R"({"dir":"/mine","items":[{"quality":4294967296}]})");
  EXPECT_EQ(read_store(f.store_file()).dir, (f.music_dir / "Скачанное").string());
}

TEST(StoreStartUp, ToolsReadyFollowsTheReadyTest) {
  testing::StoreFolders f;
  testing::write_ytdlp_build(f.work_dir / "ytdlp", "1", "");
  testing::write_deno(f.work_dir);
  {
    LinkdlStore store(f.env());
    EXPECT_TRUE(store.linkdl_state_snapshot().tools.ready);
    EXPECT_EQ(store.linkdl_state_snapshot().tools.pct, 1.0);
  }
  // Written after the block has destroyed the first store, so the second one starts up with the
  // changed file and has to judge it afresh.
  testing::write_deno(f.work_dir, 1000000);
  LinkdlStore store(f.env());
  EXPECT_FALSE(store.linkdl_state_snapshot().tools.ready);
  EXPECT_EQ(store.linkdl_state_snapshot().tools.pct, 0.0);
}

// Sets access and modification time to now minus the given seconds; a negative age lies in the
// future. The time is split for timespec, so 1500000000 ns becomes 1 s and 500000000 ns. Flags of
// 0 make the call follow symlinks.
void set_age(const fs::path& p, std::int64_t seconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto then = std::chrono::duration_cast<std::chrono::nanoseconds>(now) - std::chrono::seconds(seconds);
  timespec times[2];
  for (auto& t : times) {
    t.tv_sec = static_cast<time_t>(then.count() / 1000000000);
    t.tv_nsec = static_cast<long>(then.count() % 1000000000);
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// The age is set last because writing the file would reset its time to now.
fs::path touch(const fs::path& p, std::int64_t age) {
  fs::create_directories(p.parent_path());
  (void)files::write_file(p, "x");
  set_age(p, age);
  return p;
}

TEST(StoreHousekeeping, DeletesOnlyOldCacheFilesStoryboardsAndThumbsOfNoJob) {
  testing::StoreFolders f;
  constexpr std::int64_t day = 86400;
  const fs::path cache = f.work_dir / "cache";
  const fs::path kept_job_key = "0123456789abcdef";
  Saved saved;
  saved.items.push_back(job("j1", "done"));  // key 0123456789abcdef
  write_store(f.store_file(), saved);

  const fs::path old_upper = touch(cache / "0123456789ABCDEF.json", 3 * day);
  // The limit is 172800 seconds, two days, and is itself still allowed: this file stays and the
  // next one, a second older, goes. The sweep comes slightly later than the touch, so fractions of
  // a second must not count.
  const fs::path at_limit = touch(cache / "1111111111111111.json", 172800);
  const fs::path past_limit = touch(cache / "2222222222222222.json", 172801);
  const fs::path young = touch(cache / "3333333333333333.json", day);
  const fs::path future = touch(cache / "4444444444444444.json", -day);
  // From here to not_hex all are old enough to go but miss the name pattern: extension in
  // capitals, 15 digits instead of 16, a .tmp ending, a g among the hex digits. Capital hex
  // digits, as in old_upper, do match.
  const fs::path capital_ext = touch(cache / "5555555555555555.JSON", 3 * day);
  const fs::path short_stem = touch(cache / "666666666666666.json", 3 * day);
  const fs::path tmp = touch(cache / "7777777777777777.json.tmp", 3 * day);
  const fs::path not_hex = touch(cache / "777777777777777g.json", 3 * day);
  const fs::path sb_old = f.work_dir / "sb" / "old";
  touch(sb_old / "0.jpg", 3 * day);
  // Creating 0.jpg updated the folder's own modification time, so the folder is aged after its
  // content.
  set_age(sb_old, 3 * day);
  const fs::path sb_young = touch(f.work_dir / "sb" / "young.jpg", day);
  const fs::path thumb_of_job = touch(f.work_dir / "thumbs" / (kept_job_key.string() + ".jpg"), 3 * day);
  const fs::path thumb_orphan = touch(f.work_dir / "thumbs" / "8888888888888888.jpg", 3 * day);
  const fs::path thumb_young = touch(f.work_dir / "thumbs" / "9999999999999999.webp", day);
  // A link to an old file outside counts by its target's time, and only the link goes.
  const fs::path outside = touch(f.scratch.path() / "outside.jpg", 3 * day);
  fs::create_symlink(outside, f.work_dir / "thumbs" / "aaaaaaaaaaaaaaaa.jpg");

  {
    // The scope destroys this store before the checks, so the stores created further down do not
    // share the folders with it.
    LinkdlStore store(f.env());
    store.start_threads();
    store.wait_for_housekeeping();
  }
  EXPECT_FALSE(fs::exists(old_upper));
  EXPECT_TRUE(fs::exists(at_limit));
  EXPECT_FALSE(fs::exists(past_limit));
  for (const auto& p : {young, future, capital_ext, short_stem, tmp, not_hex}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(sb_old));
  EXPECT_TRUE(fs::exists(sb_young));
  EXPECT_TRUE(fs::exists(thumb_of_job));
  EXPECT_FALSE(fs::exists(thumb_orphan));
  EXPECT_TRUE(fs::exists(thumb_young));
  EXPECT_FALSE(fs::is_symlink(f.work_dir / "thumbs" / "aaaaaaaaaaaaaaaa.jpg"));
  EXPECT_TRUE(fs::exists(outside));

  // Once the job is cleared, the next start's sweep takes its thumbnail too.
  {
    // No threads are started here: this store only drops the job from the saved file. The
    // thumbnail is long past the age limit, and the job was all that kept it, so the next sweep
    // removes it.
    LinkdlStore store(f.env());
    store.clear_history();
  }
  LinkdlStore store(f.env());
  store.start_threads();
  store.wait_for_housekeeping();
  EXPECT_FALSE(fs::exists(thumb_of_job));
}

// Member order matters. linkdl is built from f.env(), whose clock function points back into f, so
// f must come first and is destroyed last. The store is not created here, so a test can write the
// saved file before its first call.
struct Commands {
  testing::StoreFolders f;
  Linkdl linkdl{f.env()};
  zv::testing::CommandHarness h;
  Commands() { register_linkdl_commands(h.d(), linkdl); }
  zv::testing::Answer call(const char* name, json::Value args = json::Value::object()) {
    return h.call(name, std::move(args));
  }
};

TEST(StoreCommands, StateAnswersTheFolderToolsEngineAndEveryItemWithAll28Keys) {
  Commands c;
  Saved saved;
  saved.items.push_back(job("a", "done"));
  saved.items.push_back(job("b", "error"));
  write_store(c.f.store_file(), saved);
  ScopedFakeEvents events;
  const auto answer = c.call("linkdl_state");
  ASSERT_TRUE(answer.ok) << answer.value;
  const json::Value& v = answer.value;
  // Compared as an ordered list: the keys are not in alphabetical order, so the answer has to keep
  // the order in which they were put in.
  EXPECT_EQ(std::vector<std::string>({"dir", "tools", "engine", "items"}),
            [&] {
              std::vector<std::string> keys;
              for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
              return keys;
            }());
  EXPECT_EQ(v["dir"], (c.f.music_dir / "Скачанное").string());
  EXPECT_EQ(v["tools"]["ready"], false);
  EXPECT_EQ(v["engine"], false);
  ASSERT_EQ(v["items"].size(), 2u);
  for (const auto& item : v["items"]) EXPECT_EQ(item.size(), 28u);
  EXPECT_EQ(v["items"][0]["id"], "a");
  EXPECT_TRUE(events->events().empty());
}

TEST(StoreCommands, SetDirTrimsRefusesRelativePathsAndSavesTheFolder) {
  Commands c;
  for (const char* bad : {"relative/dir", "", "   ", "\u3000 ", " ./x"}) {
    const auto answer = c.call("linkdl_set_dir", json::Value::object({{"path", bad}}));
    EXPECT_FALSE(answer.ok) << bad;
    EXPECT_EQ(answer.value, "bad_path") << bad;
  }
  // An absolute path whose parent is a regular file: it passes the check for relative paths but
  // cannot be created as a folder.
  const fs::path blocker = c.f.scratch.path() / "file";
  (void)files::write_file(blocker, "x");
  EXPECT_EQ(c.call("linkdl_set_dir", json::Value::object({{"path", (blocker / "sub").string()}})).value, "bad_path");
  const std::string default_dir = (c.f.music_dir / "Скачанное").string();
  EXPECT_EQ(read_store(c.f.store_file()).dir, default_dir) << "a refused folder changes nothing";

  const fs::path chosen = c.f.scratch.path() / "My Downloads" / "video";
  ::testing::internal::CaptureStdout();
  const auto answer = c.call("linkdl_set_dir", json::Value::object({{"path", "  " + chosen.string() + "\t"}}));
  // The capture ends before the assertions, so a failing one neither loses its message in the
  // captured text nor leaves the capture open.
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["dir"], chosen.string());
  EXPECT_EQ(answer.value.size(), 4u);
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(read_store(c.f.store_file()).dir, chosen.string());
  EXPECT_EQ(c.linkdl.store().download_dir_cell(), chosen.string());
  EXPECT_NE(log.find("linkdl: папка сохранения изменена"), std::string::npos);
  EXPECT_FALSE(c.call("linkdl_set_dir", json::Value::object({{"path", 5}})).ok) << "a mistyped argument";
}

TEST(StoreCommands, ClearHistoryKeepsActiveJobsAndDeletesTheFinishedOnesFolders) {
  Commands c;
  const fs::path downloads = c.f.scratch.path() / "dl";
  Saved saved;
  saved.dir = downloads.string();
  saved.items = {job("a", "done"), job("b", "error"), job("c", "canceled")};
  write_store(c.f.store_file(), saved);
  for (const char* id : {"a", "b", "c"}) fs::create_directories(downloads / (std::string(".linkdl-") + id) / "part");
  (void)files::write_file(downloads / "video.mp4", "kept");
  // The first call creates the store, which loads the three finished jobs from the file before q
  // is added.
  ASSERT_TRUE(c.call("linkdl_state").ok);
  c.linkdl.store().linkdl_enqueue(job("q"), true);  // no job runner: it ends as an error
  ASSERT_TRUE(testing::eventually([&] { return c.linkdl.store().linkdl_find_item("q")->state == "error"; }));
  // Waiting for the error first means the job has ended and will not overwrite this state. Setting
  // it to download makes q count as active, so clearing has to keep it.
  c.linkdl.store().update_item("q", [](LdItem& i) { i.state = "download"; });

  const auto answer = c.call("linkdl_clear_history");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  const auto items = c.linkdl.store().linkdl_state_snapshot().items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "q");
  for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(fs::exists(downloads / (std::string(".linkdl-") + id)));
  EXPECT_TRUE(fs::exists(downloads / "video.mp4"));
  EXPECT_EQ(read_store(c.f.store_file()).items.size(), 1u);

  // With only active jobs nothing changes, and the answer is still null.
  EXPECT_TRUE(c.call("linkdl_clear_history").value.is_null());
  EXPECT_EQ(c.linkdl.store().linkdl_state_snapshot().items.size(), 1u);
}

// A reader parses the file nonstop while four threads make 40 saves each. A missing or
// half-written file counts as a failure, so every save has to replace the old file in one step.
TEST(StoreSave, ConcurrentSavesAlwaysLeaveAWholeFileEndingWithTheLatestState) {
  testing::StoreFolders f;
  LinkdlStore store(f.env());
  for (int i = 0; i < 50; ++i) store.linkdl_enqueue(job("seed-" + std::to_string(i), "done"), true);
  std::atomic<bool> stop{false};
  std::atomic<int> parsed{0};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    while (!stop) {
      auto text = files::read_file(f.store_file());
      if (!text || !parse_saved(*text)) ++failures;
      else ++parsed;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        store.update_item("seed-0", [&](LdItem& item) { item.title = std::to_string(t) + "-" + std::to_string(i); });
        (void)store.save_linkdl_store();
      }
    });
  }
  for (auto& w : writers) w.join();
  store.update_item("seed-0", [](LdItem& item) { item.title = "latest"; });
  ASSERT_TRUE(store.save_linkdl_store());
  stop = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  // Without this the test would also pass if the reader had never got to read anything.
  EXPECT_GT(parsed.load(), 0);
  const Saved on_disk = read_store(f.store_file());
  EXPECT_EQ(on_disk.items.size(), 50u);
  // seed-0 was queued first and newer jobs go in front, so it sits at the back. The title saved
  // after the writers were joined must win over all 160 earlier saves.
  EXPECT_EQ(on_disk.items.back().title, "latest");
}

TEST(StoreTools, MarkToolsCheckedStampsAndSaves) {
  testing::StoreFolders f;
  LinkdlEnv env = f.env();
  env.wall_now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
  LinkdlStore store(env);
  store.mark_tools_checked();
  EXPECT_EQ(store.upd(), 1700000000u);
  EXPECT_EQ(read_store(f.store_file()).upd, 1700000000u);
}

// existing() only looks, while store() creates the store on its first call. Creation stays silent;
// publish_now applies the change and sends exactly one event carrying the full tools state, not
// just the changed field.
TEST(StoreEvents, NothingIsSentBeforeTheStoreExists) {
  testing::StoreFolders f;
  ScopedFakeEvents events;
  Linkdl linkdl(f.env());
  EXPECT_EQ(linkdl.existing(), nullptr);
  LinkdlStore& store = linkdl.store();
  EXPECT_EQ(linkdl.existing(), &store);
  EXPECT_TRUE(events->events().empty());
  store.tools().publish_now([](LdTools& t) { t.installing = true; });
  const auto sent = events->named("linkdl-tools");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::to_json_text(sent[0].payload), R"({"ready":false,"installing":true,"pct":0.0,"ytdlp":"","err":""})");
}

}  // namespace
}  // namespace zv::linkdl

namespace zv::linkdl {
namespace {

// Without an env argument the paths come from the program's own folder functions. home is declared
// first, so it is in place before they are asked and outlives linkdl. The file already exists
// because start-up saves it.
TEST(StoreFolders, TheProgramsOwnFoldersByDefault) {
  zv::testing::TempHome home;
  Linkdl linkdl;
  LinkdlStore& store = linkdl.store();
  EXPECT_EQ(store.store_path(), *app_data_dir() / "linkdl.json");
  EXPECT_EQ(store.work_dir(), *studio_data_dir() / "linkdl");
  EXPECT_EQ(store.dir(), (music_app_dir() / "Скачанное").string());
  EXPECT_TRUE(fs::exists(store.store_path()));
}

}  // namespace
}  // namespace zv::linkdl

namespace zv::linkdl {
namespace {

// The engine flag is worked out anew for each snapshot, so one store follows every change below.
// There are two ways to true: both variables naming existing files, or a helper folder that
// contains linkmux.py. Empty files are enough, since only their presence counts.
TEST(StoreEngine, TheStateSaysWhetherTheMuxHelperIsThere) {
  zv::testing::TempHome home;
  home.unset_env("ZV_LINK_PY");
  home.unset_env("ZV_LINK_SCRIPT");
  Linkdl linkdl;
  EXPECT_FALSE(linkdl.store().linkdl_state_snapshot().engine);
  const fs::path python = home.path() / "python3";
  const fs::path script = home.path() / "linkmux.py";
  (void)files::write_file(python, "");
  home.set_env("ZV_LINK_PY", python.string());
  home.set_env("ZV_LINK_SCRIPT", script.string());
  EXPECT_FALSE(linkdl.store().linkdl_state_snapshot().engine) << "the script must exist";
  (void)files::write_file(script, "");
  EXPECT_TRUE(linkdl.store().linkdl_state_snapshot().engine);
  // ZV_LINK_SCRIPT still names an existing file, but without its partner it does not count, so the
  // next checks depend on the helper folder alone.
  home.unset_env("ZV_LINK_PY");
  const fs::path helper = *studio_data_dir() / "helper" / "vidazodi";
  fs::create_directories(helper / "_internal" / "footage");
  (void)files::write_file(helper / "vidazodi", "");
  EXPECT_FALSE(linkdl.store().linkdl_state_snapshot().engine) << "the helper without its linkmux.py";
  (void)files::write_file(helper / "_internal" / "footage" / "linkmux.py", "");
  EXPECT_TRUE(linkdl.store().linkdl_state_snapshot().engine);
}

}  // namespace
}  // namespace zv::linkdl

namespace zv::linkdl {
namespace {

// A build waiting in ytdlp.new replaces the one in ytdlp during housekeeping. The sha shows that
// the folder was really swapped, and the version must then reach both the snapshot and the last
// linkdl-tools event; earlier events are allowed.
TEST(StoreHousekeeping, PutsAStagedBuildInPlaceAndReadsItsVersion) {
  testing::StoreFolders f;
  ScopedFakeEvents events;
  testing::write_ytdlp_build(f.work_dir / "ytdlp", "old", "aaa");
  testing::write_ytdlp_build(f.work_dir / "ytdlp.new", "2026.12.01", "bbb");
  testing::write_deno(f.work_dir);
  LinkdlStore store(f.env());
  store.start_threads();
  store.wait_for_housekeeping();
  EXPECT_EQ(read_tool_sha(f.work_dir / "ytdlp"), "bbb");
  const LdTools tools = store.linkdl_state_snapshot().tools;
  EXPECT_TRUE(tools.ready);
  EXPECT_EQ(tools.ytdlp, "2026.12.01");
  const auto sent = events->named("linkdl-tools");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().payload["ytdlp"], "2026.12.01");
}

}  // namespace
}  // namespace zv::linkdl

namespace zv::linkdl {
namespace {

// Working folders are named .linkdl- plus the id, and ids come from a file that can be edited.
// With "x/../../victim" the path climbs from dl/.linkdl-x to dl, then to the scratch folder, and
// ends at victim. Nothing there may be deleted, yet both jobs must still leave the history.
TEST(StoreCommands, ClearHistoryNeverLeavesTheDownloadFolderForAnEditedId) {
  Commands c;
  const fs::path downloads = c.f.scratch.path() / "dl";
  const fs::path victim = c.f.scratch.path() / "victim";
  fs::create_directories(victim);
  // This creates .linkdl-x as a real folder. If it were absent, the path could not be resolved on
  // disk, and victim would survive even without any check of the id.
  fs::create_directories(downloads / ".linkdl-x" / ".." / ".." / "victim");
  Saved saved;
  saved.dir = downloads.string();
  saved.items = {job("x/../../victim", "done"), job("..", "error")};
  write_store(c.f.store_file(), saved);
  EXPECT_TRUE(c.call("linkdl_clear_history").value.is_null());
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(c.linkdl.store().linkdl_state_snapshot().items.empty());
}

}  // namespace
}  // namespace zv::linkdl
