/*
 * Exercises loading, saving and updating of the settings record kept in config.json, on real files
 * inside a temporary home. Most tests use the free functions load_config, save_config and
 * update_config on the folder that app_data_dir reports; the others build a SettingsStore with
 * their own folder callback or file operations to force a failure. Log lines go to a file in the
 * same home, so the tests can count them and match their text. The fixture sets up the home, the
 * folder and the log path before each test body.
 */
#include "core/settings_store.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/data_dirs.h"
#include "core/log.h"
#include "records/files.h"
#include "tests/support/in_child.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // home_ is a member and so is built before SetUp runs; the folder must be asked for only now,
    // with the temporary home in place.
    dir_ = *app_data_dir();
    fs::create_directories(dir_);
    // The log path outlives a single test, so it is reset here and again in TearDown to keep one
    // test from logging into another's folder.
    zv::testing::reset_log_path();
    set_log_path(home_.path() / "test.log");
  }
  void TearDown() override { zv::testing::reset_log_path(); }

  fs::path config() const { return dir_ / "config.json"; }
  // A failed ASSERT_TRUE leaves only this helper, not the test that called it.
  void write_config(std::string_view text) { ASSERT_TRUE(files::write_file(config(), text)); }
  // A log that was never written reads as empty text, which lets log_lines() answer 0 for a silent
  // run.
  std::string log_text() const { return files::read_file(home_.path() / "test.log").value_or(""); }
  int log_lines() const {
    const std::string t = log_text();
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
  }

  zv::testing::TempHome home_;
  fs::path dir_;
};

TEST_F(SettingsStoreTest, MissingFileGivesDefaultRecordSilently) {
  const Config c = load_config();
  EXPECT_EQ(c, Config::default_record());
  EXPECT_EQ(log_lines(), 0);
}

TEST_F(SettingsStoreTest, RejectedFilesGiveDefaultsAndOneLogLinePerLoad) {
  // Each pair is the file's text and the parser message expected in the log. Columns count from 1:
  // in the duplicate case the second "delay" key spans columns 14 to 20, and the error is placed
  // at its closing quote. In the nested case 11 characters precede the brackets, so column 138 is
  // the 127th bracket, at depth 128 with the outer object counted.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "expected ident at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"delay":0.1,"delay":0.2})", "duplicate field `delay` at line 1 column 20"},
      {"{\"shortcut\":\"\xFF\"}", "EOF while parsing a value at line 1 column 0"},  // not UTF-8: read as empty
      {"{\"mystery\":" + std::string(128, '[') + std::string(128, ']') + "}",
       "recursion limit exceeded at line 1 column 138"},  // an unknown key's value too
  };
  for (const auto& [text, err] : cases) {
    write_config(text);
    // The log grows across the cases, so only the difference from this count is meaningful.
    const int before = log_lines();
    const Config c = load_config();
    EXPECT_EQ(c.delay, 0.5f) << text;
    EXPECT_EQ(c.sfx_volume, 0.3f) << text;
    EXPECT_EQ(c.shortcut, "Alt+Q");
    // A second load of the same refused file must log again, hence two more lines in total.
    load_config();
    EXPECT_EQ(log_lines(), before + 2) << text;
    EXPECT_NE(log_text().find(std::string("load_config: config.json не прочитался (") + err +
                              "), настройки по умолчанию"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(files::read_file(config()).value(), text);  // untouched until the next save
  }
}

TEST_F(SettingsStoreTest, EmptyShortcutBecomesAltQ) {
  write_config(R"({"shortcut":"","delay":0.25})");
  const Config c = load_config();
  EXPECT_EQ(c.shortcut, "Alt+Q");
  EXPECT_EQ(c.delay, 0.25f);
  write_config("{}");
  EXPECT_EQ(load_config().shortcut, "Alt+Q");
  // An accepted file that lacks a field gets 0 for delay, not the 0.5 of the default record; that
  // record is used only when the file is missing or refused as a whole.
  EXPECT_EQ(load_config().delay, 0.0f);
}

TEST_F(SettingsStoreTest, SaveWritesOwnerOnlyCompactFileAndLeavesNoTemporary) {
  ::umask(022);
  Config c = Config::default_record();
  c.auth_token = "secret";
  c.win_w = 800;
  save_config(c);
  struct stat st {};
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  // With umask 022 an ordinary new file would come out as 0644, so 0600 shows that the save sets
  // the mode itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir_ / "config.json.tmp"));
  const std::string text = files::read_file(config()).value();
  EXPECT_EQ(text, config_to_text(c));
  // Sizes are written with a fraction even when whole: 800 becomes 800.0.
  EXPECT_NE(text.find(R"("win_w":800.0)"), std::string::npos);
  EXPECT_EQ(load_config(), c);

  // An existing file readable by others is narrowed on the next save.
  ::chmod(config().c_str(), 0644);
  save_config(c);
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, SaveCreatesTheFolder) {
  // SetUp has already created the folder, so it has to go before the save can prove anything.
  fs::remove_all(dir_);
  save_config(Config::default_record());
  EXPECT_TRUE(fs::exists(config()));
}

TEST_F(SettingsStoreTest, UnknownKeyDisappearsOnNextSave) {
  write_config(R"({"mystery":1,"delay":0.75})");
  // update_config loads, applies the change and saves. The unknown key has no place in Config and
  // is lost on the way, while delay 0.75 survives, which shows the file was accepted despite that
  // key.
  update_config([](Config& c) { c.ai_enabled = true; });
  const std::string text = files::read_file(config()).value();
  EXPECT_EQ(text.find("mystery"), std::string::npos);
  EXPECT_NE(text.find(R"("delay":0.75)"), std::string::npos);
}

TEST_F(SettingsStoreTest, RejectedFileIsKeptAsBadBeforeTheNextSave) {
  // One bad value, the negative dock_w, refuses the whole file, so the valid token is not loaded
  // either.
  write_config(R"({"auth_token":"tok","dock_w":-1})");
  EXPECT_EQ(load_config(), Config::default_record());
  // The update starts from the defaults and replaces config.json; from here on the token exists
  // only in the .bad copy.
  update_config([](Config& c) { c.ai_enabled = true; });
  EXPECT_EQ(files::read_file(dir_ / "config.json.bad").value(), R"({"auth_token":"tok","dock_w":-1})");
  const Config now = load_config();
  EXPECT_TRUE(now.ai_enabled);
  EXPECT_EQ(now.delay, 0.5f);  // the default record plus that one change
  EXPECT_NE(log_text().find("config.json.bad"), std::string::npos);
}

// Whatever the load refuses is kept before a save replaces it, read by the same strict rules:
// one byte that is not UTF-8 or a nesting too deep in a key nobody reads costs no settings.
TEST_F(SettingsStoreTest, EveryRefusedTextIsKeptAsBad) {
  const std::string cases[] = {
      "{\"auth_token\":\"tok\",\"nickname\":\"\xFF\",\"sfx_paths\":[\"/lib\"]}",
      "{\"auth_token\":\"tok\",\"mystery\":" + std::string(129, '[') + std::string(129, ']') + "}",
      "{\"auth_token\":\"tok\",\"mystery\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
      "{\"auth_token\":\"" + std::string(4 * 1024 * 1024, 't') + "\"}",  // beyond the settings' bound
  };
  for (const std::string& text : cases) {
    // The previous case's copy must go, or it could be mistaken for this one's.
    fs::remove(dir_ / "config.json.bad");
    write_config(text);
    EXPECT_EQ(load_config(), Config::default_record()) << text.substr(0, 60);
    update_config([](Config& c) { c.ai_enabled = true; });
    // A missing copy becomes an empty string and fails the comparison below instead of raising an
    // error here.
    const std::string kept = files::read_file(dir_ / "config.json.bad").value_or("");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts, one of which is over
    // 4 MB; the sizes and the first 60 bytes are enough to find the case.
    EXPECT_TRUE(kept == text) << "kept " << kept.size() << " of " << text.size() << " bytes: " << text.substr(0, 60);
    EXPECT_TRUE(load_config().ai_enabled);
  }
}

// A FIFO or a link to a device in place of config.json gives the defaults at once, and the first
// save keeps it aside as it is. In a child: a load that opened the FIFO would wait for a writer,
// one that read the device would never stop.
TEST_F(SettingsStoreTest, AFifoOrADeviceGivesDefaultsAtOnceAndIsKeptAside) {
  // The second value is the type expected of config.json.bad and also selects how the entry is
  // made. "fifo" is just a label, but "/dev/zero" is the link's target too.
  const std::pair<const char*, fs::file_type> cases[] = {{"fifo", fs::file_type::fifo},
                                                         {"/dev/zero", fs::file_type::symlink}};
  for (const auto& [what, kept_as] : cases) {
    // fs::remove deletes a link itself and leaves its target alone.
    fs::remove(config());
    fs::remove(dir_ / "config.json.bad");
    if (kept_as == fs::file_type::fifo) {
      ASSERT_EQ(::mkfifo(config().c_str(), 0600), 0);
    } else {
      fs::create_symlink(what, config());
    }
    const auto run = zv::testing::run_in_child([] {
      const bool defaults = load_config() == Config::default_record();
      update_config([](Config& c) { c.delay = 0.25f; });
      return std::string(defaults ? "defaults" : "other") + ", then delay " + std::to_string(load_config().delay);
    });
    EXPECT_EQ(run.text, "defaults, then delay 0.250000") << what << ": " << run.ending;
    // symlink_status does not follow links, so a kept link is reported as a link and not as the
    // device behind it.
    EXPECT_EQ(fs::symlink_status(dir_ / "config.json.bad").type(), kept_as) << what;
    EXPECT_EQ(fs::symlink_status(config()).type(), fs::file_type::regular) << what;
  }
  // The children's log lines are visible here because they go to a file in the shared temporary
  // home.
  EXPECT_NE(log_text().find("load_config: config.json не прочитался (EOF while parsing a value at line 1 column 0)"),
            std::string::npos);
}

TEST_F(SettingsStoreTest, FailedRenameFallsBackToDirectWrite) {
  int renames = 0;
  SettingsStore::FileOps ops = SettingsStore::FileOps::real();
  // Everything but the rename stays real: the temporary file can be written but never moved into
  // place, so the save has to write config.json directly and clear the temporary away.
  ops.rename = [&](const fs::path&, const fs::path&) -> Status {
    ++renames;
    return error("Operation not permitted (os error 1)");
  };
  SettingsStore store([this] { return std::optional<fs::path>(dir_); }, ops);
  Config c = Config::default_record();
  c.nickname = "ник";
  store.save(c);
  // The rename is tried once and not repeated.
  EXPECT_EQ(renames, 1);
  EXPECT_FALSE(fs::exists(dir_ / "config.json.tmp"));
  EXPECT_EQ(store.load(), c);
  // A fallback that succeeds is not reported in the log.
  EXPECT_EQ(log_lines(), 0);
}

TEST_F(SettingsStoreTest, FailedDirectWriteIsLogged) {
  SettingsStore::FileOps ops;
  // Every write fails, so writing directly cannot help either, and the error text has to reach the
  // log.
  ops.write = [](const fs::path&, std::string_view) -> Status { return error("No space left on device (os error 28)"); };
  ops.rename = [](const fs::path&, const fs::path&) -> Status { return {}; };
  SettingsStore store([this] { return std::optional<fs::path>(dir_); }, ops);
  store.save(Config::default_record());
  EXPECT_NE(log_text().find("save_config: ошибка записи config.json: No space left on device (os error 28)"),
            std::string::npos);
}

TEST_F(SettingsStoreTest, NoFolderMeansDefaultsAndLogLines) {
  // An empty optional stands for a data folder that cannot be determined.
  SettingsStore store([] { return std::optional<fs::path>(); });
  EXPECT_EQ(store.load(), Config::default_record());
  // save returns nothing to check here; the log line is the sign that the settings were not
  // stored.
  store.save(Config::default_record());
  const std::string t = log_text();
  EXPECT_NE(t.find("load_config: не удалось определить app_data_dir, использую дефолт"), std::string::npos);
  EXPECT_NE(t.find("save_config: не удалось определить app_data_dir, конфиг не сохранён"), std::string::npos);
}

TEST_F(SettingsStoreTest, ConcurrentSettersKeepEveryChange) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        // Each of the 80 updates sets its own key, from t0_0 to t7_9. If two threads loaded the
        // same record before either saved, one key would be lost and the final count would fall
        // below 80.
        update_config([&](Config& c) { c.ui_flags["t" + std::to_string(t) + "_" + std::to_string(i)] = true; });
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(load_config().ui_flags.size(), 80u);
}

// A process killed at any moment while it saves never leaves a config.json that cannot be read.
TEST_F(SettingsStoreTest, KilledWhileSavingNeverLeavesABrokenFile) {
  // The fixed seed repeats the same delays in each run, though the exact point of the kill still
  // depends on scheduling.
  std::mt19937 rng(12345);
  for (int round = 0; round < 30; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Config c = Config::default_record();
      // The child must never leave this loop, or it would go on to run the rest of the test as a
      // second process; only SIGKILL ends it.
      for (int i = 0;; ++i) {
        // The list cycles through 1 to 50 paths of 100 characters, so successive files differ in
        // length and content and a partly written one would not parse.
        c.sfx_paths.assign(static_cast<std::size_t>(1 + i % 50), std::string(100, 'a' + i % 26));
        c.dock_off_x = i;
        save_config(c);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 20000)(rng)));
    ::kill(pid, SIGKILL);
    // Waiting for the child ensures that no save is still under way when the file is examined.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!fs::exists(config())) continue;  // killed before the first save finished
    const auto text = files::read_file(config());
    ASSERT_TRUE(text);
    const auto parsed = config_from_text(*text);
    ASSERT_TRUE(parsed) << "round " << round << ": " << parsed.error();
  }
  // The children log to this same file, so this also shows that leftovers of a killed save caused
  // no logged error in later rounds.
  EXPECT_EQ(log_lines(), 0);
}

}  // namespace
}  // namespace zv
