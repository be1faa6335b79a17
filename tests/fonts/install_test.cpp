/*
 * Runs the fonts_install command from catalog to disk and checks the answer, the progress events,
 * the files, the record and the log. The fixture puts real fonts behind the HTTPS fake, writes a
 * catalog around their URLs and registers the commands on a harness. An install first makes its
 * checks, then fetches the family's files, then writes and records them, and finally asks
 * fontconfig and the bridge; most tests break one of these steps and look at what is left. The
 * last tests play the bridge themselves through files in a scratch folder, so there the command
 * has to run beside the test's own thread.
 */
#include "fonts/install.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge_folder.h"
#include "fonts/catalog.h"
#include "fonts/commands.h"
#include "fonts/download.h"
#include "tests/fonts/fonts_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_events.h"

namespace zv::fonts::testing {
namespace {

using namespace std::chrono_literals;
using zv::testing::CommandHarness;
using zv::testing::ScopedFakeEvents;

// Gives digests and paths another letter case, to show that the install compares both without
// regard to case.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Nanoseconds, so that a rewrite within the same second still shows: 2 s and 5 ns give 2000000005.
// A failed stat gives -1.
std::int64_t mtime_ns(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A family of three files: one direct (its digest in upper case) and two inside one ZIP.
class Install : public FontsTest {
 protected:
  // The files are served first because the catalog holds their URLs. The families after the
  // three-file one serve the smaller cases: one plain file, one that may not be installed, two
  // without a usable file list and one whose extension is refused.
  Install() {
    sans_ = bytes_of(kDejaVu / "DejaVuSans.ttf");
    serif_ = bytes_of(kDejaVu / "DejaVuSerif.ttf");
    mono_ = bytes_of(kDejaVu / "DejaVuSansMono.ttf");
    const std::string sans_url = serve("/files/DejaVuSans.ttf", sans_);
    const std::string zip_url = serve("/files/family.zip", bytes_of(zips() / "family.zip"));
    const std::string bold_url = serve("/files/DejaVuSans-Bold.ttf", bytes_of(kDejaVu / "DejaVuSans-Bold.ttf"));
    json::Value catalog = json::parse_json(R"({"v":"2026-11-07","families":[]})").value();
    json::Value family = json::Value::object();
    family["id"] = "dejavu";
    family["name"] = "DejaVu";
    family["files"] = json::Value::array();
    // The digest is in upper case on purpose, so each install of this family also covers that
    // case.
    family["files"].push_back({{"style", "Sans"}, {"weight", 400}, {"italic", false}, {"url", sans_url},
                               {"sha256", upper(sha256_hex(sans_))}});
    family["files"].push_back({{"style", "Serif"}, {"zip_url", zip_url}, {"zip_path", "fonts/DejaVuSerif.ttf"},
                               {"sha256", sha256_hex(serif_)}});
    family["files"].push_back({{"style", "Mono"}, {"zip_url", zip_url}, {"zip_path", "fonts/DejaVuSansMono.ttf"},
                               {"sha256", sha256_hex(mono_)}});
    catalog["families"].push_back(family);
    // The raw string is closed and opened again around bold_url to splice it in. This entry has no
    // sha256 key, so the family installs without a digest.
    catalog["families"].push_back(json::parse_json(R"({"id":"bold","name":"Bold","files":[{"style":"Bold","url":")" +
                                                   bold_url + R"("}]})")
                                      .value());
    // The address has no server of the tests behind it; the install must be refused before it
    // matters.
    catalog["families"].push_back(json::parse_json(
        R"({"id":"listing","name":"L","install":false,"files":[{"url":"https://127.0.0.1:9/a.ttf"}]})").value());
    catalog["families"].push_back(json::parse_json(R"({"id":"empty","name":"E","files":[]})").value());
    catalog["families"].push_back(json::parse_json(R"({"id":"nolist","name":"N","files":{"a":1}})").value());
    catalog["families"].push_back(json::parse_json(
        R"({"id":"woff","name":"W","files":[{"url":"https://127.0.0.1:9/a.woff2"}]})").value());
    // The environment hands out a view of builtin_ at the time of the call, so replacing the text
    // here is enough, but it must not change while a command is reading it.
    builtin_ = json::to_json_text(catalog);
    register_fonts_commands(h_.d(), state_);
  }

  zv::testing::Answer install(const std::string& id) { return h_.call("fonts_install", json::Value{{"id", id}}); }
  fs::path installed(const std::string& name) const { return user_fonts() / name; }
  // Reads the file directly, because load_installed_fonts would move a damaged record aside and
  // return an empty one, hiding the damage from the test.
  json::Value record() const { return json::parse_json(bytes_of(fonts_folder() / "installed.json")).value(); }

  std::string sans_, serif_, mono_;
  ScopedFakeEvents events_;
  // Being a member of the derived class, the harness is destroyed before state_, which its
  // commands were registered with.
  CommandHarness h_;
};

TEST_F(Install, AThreeFileFamilyIsWrittenRecordedAndReportedInFiveEvents) {
  const auto a = install("dejavu");
  ASSERT_TRUE(a.ok) << a.value;
  // Comparing the text fixes the order of the keys as well. Both flags are false because the
  // fixture reports an empty process list.
  EXPECT_EQ(json::to_json_text(a.value), R"({"ok":true,"files":3,"resolve_running":false,"resolve_live":false})");

  std::vector<std::string> progress;
  for (const auto& e : events_->named("fonts-progress")) {
    EXPECT_EQ(e.target, "");
    progress.push_back(json::to_json_text(e.payload));
  }
  // One event opens the install at 0, one follows each fetched file, and a last one repeats 3 of 3
  // with the end mark: 1 + 3 + 1 = 5.
  EXPECT_EQ(progress, (std::vector<std::string>{
                          R"({"id":"dejavu","done":0,"total":3})", R"({"id":"dejavu","done":1,"total":3})",
                          R"({"id":"dejavu","done":2,"total":3})", R"({"id":"dejavu","done":3,"total":3})",
                          R"({"id":"dejavu","done":3,"total":3,"end":true})"}));

  EXPECT_TRUE(bytes_of(installed("DejaVu-Sans.ttf")) == sans_);
  EXPECT_TRUE(bytes_of(installed("DejaVu-Serif.ttf")) == serif_);
  EXPECT_TRUE(bytes_of(installed("DejaVu-Mono.ttf")) == mono_);
  // Two of the three files come out of this one download.
  EXPECT_EQ(requests_for("/files/family.zip"), 1u);
  EXPECT_EQ(requests_for("/files/DejaVuSans.ttf"), 1u);

  const json::Value expected = {{"dejavu",
                                 {{"name", "DejaVu"},
                                  {"at", now_},
                                  {"files",
                                   {{{"path", installed("DejaVu-Sans.ttf").string()}, {"reg", ""}},
                                    {{"path", installed("DejaVu-Serif.ttf").string()}, {"reg", ""}},
                                    {{"path", installed("DejaVu-Mono.ttf").string()}, {"reg", ""}}}}}}};
  EXPECT_EQ(record(), expected);
  EXPECT_NE(log_text().find("fonts: поставлен dejavu (3 файл.)"), std::string::npos) << log_text();
}

TEST_F(Install, FontconfigIsAskedToRescanTheFontFolder) {
  zv::testing::ScratchDir tool_dir;
  const fs::path tool = tool_dir.path() / "fc-cache";
  ASSERT_TRUE(files::write_file(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n"));
  // Without the execute permission the script could not be started.
  fs::permissions(tool, fs::perms::owner_all);
  // The fixture leaves this path empty, so other tests run no tool.
  state_.env.fc_cache = tool;
  ASSERT_TRUE(install("bold").ok);
  // Read straight after the answer, so the tool has to be finished before the command replies. The
  // "--" keeps the folder from being taken for an option.
  EXPECT_EQ(bytes_of(tool_dir.path() / "fc-cache.args"), "--\n" + user_fonts().string() + "\n");
}

TEST_F(Install, ASecondInstallWritesNothingAndReplacesTheEntryInPlace) {
  ASSERT_TRUE(install("bold").ok);
  ASSERT_TRUE(install("dejavu").ok);
  const auto before = mtime_ns(installed("DejaVu-Serif.ttf"));
  // Lets the file clock move on, so that a rewritten file would get a different time.
  std::this_thread::sleep_for(20ms);
  // Moves the settable clock from 1800000000 to 1800000100, to tell a renewed entry from the old
  // one.
  now_ += 100;
  const auto a = install("dejavu");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(mtime_ns(installed("DejaVu-Serif.ttf")), before);
  EXPECT_FALSE(fs::exists(installed("Zelvo-DejaVu-Serif.ttf")));
  const json::Value r = record();
  EXPECT_EQ(r.begin().key(), "bold") << "the entry keeps its place";
  EXPECT_EQ(r["dejavu"]["at"], now_);
  EXPECT_EQ(r["dejavu"]["files"].size(), 3u);
  EXPECT_EQ(requests_for("/files/family.zip"), 1u) << "the cached archive is used again";
}

TEST_F(Install, ADifferentFileOfTheSameNameIsLeftAndTheNewOneTakesAZelvoName) {
  fs::create_directories(user_fonts());
  // No record names this file, so it counts as someone else's and must survive the install.
  ASSERT_TRUE(files::write_file(installed("DejaVu-Sans.ttf"), std::string(500, 'f')));
  ASSERT_TRUE(files::write_file(installed("DejaVu-Serif.ttf"), serif_));  // the same content: kept as is
  const auto a = install("dejavu");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(bytes_of(installed("DejaVu-Sans.ttf")), std::string(500, 'f'));
  EXPECT_TRUE(bytes_of(installed("Zelvo-DejaVu-Sans.ttf")) == sans_);
  EXPECT_FALSE(fs::exists(installed("Zelvo-DejaVu-Serif.ttf")));
  // The record holds the places where the fonts really are: the prefixed name for the first, and
  // the file found already in place for the second.
  const json::Value r = record();
  EXPECT_EQ(r["dejavu"]["files"][0]["path"], installed("Zelvo-DejaVu-Sans.ttf").string());
  EXPECT_EQ(r["dejavu"]["files"][1]["path"], installed("DejaVu-Serif.ttf").string());
}

// The opposite of the previous test: here the record lists the path under this family, so the
// differing file may be overwritten.
TEST_F(Install, AFileThisFamilyWroteBeforeIsReplacedInPlace) {
  fs::create_directories(user_fonts());
  ASSERT_TRUE(files::write_file(installed("DejaVu-Sans.ttf"), std::string(500, 'o')));
  json::Value r = json::Value::object();
  // The path is stored in upper case, so the file is recognised as the family's own only if case
  // is ignored.
  r["dejavu"] = {{"name", "DejaVu"}, {"at", 1}, {"files", {{{"path", upper(installed("DejaVu-Sans.ttf").string())}}}}};
  save_installed_fonts(r);
  ASSERT_TRUE(install("dejavu").ok);
  EXPECT_TRUE(bytes_of(installed("DejaVu-Sans.ttf")) == sans_);
  EXPECT_FALSE(fs::exists(installed("Zelvo-DejaVu-Sans.ttf")));
}

TEST_F(Install, TheChecksComeInTheirOrder) {
  // The row with DEJAVU shows that ids, unlike digests and paths, are matched exactly.
  struct Case {
    const char* id;
    const char* error;
  } cases[] = {{"nothere", "no_font"}, {"DEJAVU", "no_font"}, {"listing", "no_install"}, {"empty", "no_files"},
               {"nolist", "no_files"}};
  for (const auto& c : cases) {
    const auto a = install(c.id);
    EXPECT_FALSE(a.ok) << c.id;
    EXPECT_EQ(a.value, c.error) << c.id;
  }
  {
    // The set of running installs is shared with the command's threads, hence the mutex. Marking
    // both ids by hand makes them look busy without a real install in progress.
    std::lock_guard lock(state_.install_mutex);
    state_.installing.insert("listing");
    state_.installing.insert("empty");
  }
  EXPECT_EQ(install("listing").value, "no_install") << "before busy";
  // Together with the line above this gives the order: no_install, then busy, then no_files.
  EXPECT_EQ(install("empty").value, "busy") << "before no_files";
  EXPECT_TRUE(events_->named("fonts-progress").empty());
  EXPECT_EQ(h_.call("fonts_install", json::Value::object()).ok, false);

  // A file without a usable name stops the install after the first event, before any download.
  EXPECT_EQ(install("woff").value, "bad_url");
  // The one event here is woff's opening one; the refusals above sent none.
  ASSERT_EQ(events_->named("fonts-progress").size(), 1u);
  EXPECT_FALSE(fs::exists(user_fonts()));
}

TEST_F(Install, WithoutAHomeFolderTheAnswerIsNoDirAfterBusy) {
  if (!zv::testing::can_drop_to_user_without_home()) GTEST_SKIP() << "needs root to change the user";
  {
    std::lock_guard lock(state_.install_mutex);
    // Set in the parent, so the child process below starts with this family already marked.
    state_.installing.insert("dejavu");
  }
  // The statement runs in a child process, so giving up the user and the home does not touch the
  // other tests. Exit code 2 means the change of user failed, 1 a wrong answer, 0 that both
  // answers were right.
  EXPECT_EXIT(
      {
        if (!zv::testing::drop_to_user_without_home()) std::_Exit(2);
        const auto busy = fonts_install_task(state_, "dejavu");
        const auto no_dir = fonts_install_task(state_, "empty");
        std::_Exit(!busy && busy.error() == "busy" && !no_dir && no_dir.error() == "no_dir" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Install, AFailedDownloadStopsBeforeAnythingIsWritten) {
  // Takes the place of the archive reply set in the constructor. The first file still downloads,
  // so the failure comes in the middle of the family.
  https_.on("GET", "/files/family.zip", Reply{.status = 404});
  const auto a = install("dejavu");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "http_404");
  // The first font was already fetched by then, so its absence shows that writing waits until the
  // whole family is there.
  EXPECT_FALSE(fs::exists(user_fonts()));
  EXPECT_NE(log_text().find("fonts: dejavu DejaVu-Serif.ttf — http_404"), std::string::npos) << log_text();
  const auto progress = events_->named("fonts-progress");
  // The events stand at 0 and 1: the count follows downloads, not writes.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress.back().payload["done"], 1);
}

// What was already written must be in the record even though the command fails, or the font would
// stay on disk with no entry that names it.
TEST_F(Install, AWriteFailingAtTheSecondFileLeavesTheFirstRecorded) {
  fs::create_directories(installed("DejaVu-Serif.ttf"));  // a folder where the file should go
  const auto a = install("dejavu");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.get<std::string>().find("os error"), std::string::npos) << a.value;
  EXPECT_TRUE(bytes_of(installed("DejaVu-Sans.ttf")) == sans_);
  const json::Value r = record();
  ASSERT_EQ(r["dejavu"]["files"].size(), 1u) << r;
  EXPECT_EQ(r["dejavu"]["files"][0]["path"], installed("DejaVu-Sans.ttf").string());
  // The end mark belongs to a completed install; a failed one reports through its answer only.
  for (const auto& e : events_->named("fonts-progress")) EXPECT_FALSE(e.payload.contains("end"));
}

TEST_F(Install, ACachedCopyIsUsedOnlyWhileItsDigestMatches) {
  fs::create_directories(cache_folder());
  // A cached font is named by the family id, a hyphen and the file name, here dejavu and
  // DejaVu-Sans.ttf.
  ASSERT_TRUE(files::write_file(cache_folder() / "dejavu-DejaVu-Sans.ttf", sans_));
  ASSERT_TRUE(install("dejavu").ok);
  EXPECT_EQ(requests_for("/files/DejaVuSans.ttf"), 0u);

  // Removes the installed copies but not the cache, so the second install has to write the fonts
  // again.
  fs::remove_all(user_fonts());
  // 100 bytes would pass the size limits; it is the digest that gives the copy away and leads to
  // the one request counted below.
  ASSERT_TRUE(files::write_file(cache_folder() / "dejavu-DejaVu-Sans.ttf", std::string(100, 'x')));
  ASSERT_TRUE(install("dejavu").ok);
  EXPECT_EQ(requests_for("/files/DejaVuSans.ttf"), 1u);
  EXPECT_TRUE(bytes_of(installed("DejaVu-Sans.ttf")) == sans_);
}

TEST_F(Install, ASecondInstallOfTheSameFamilyIsBusyUntilTheFirstEnds) {
  // The delay holds the first install inside its second download, long enough for the calls below
  // to meet it there.
  https_.on("GET", "/files/family.zip", Reply{.body = bytes_of(zips() / "family.zip"), .delay = 800ms});
  auto first = h_.send("fonts_install", json::Value{{"id", "dejavu"}});
  // The family's first file is request one and the archive request two, so from here on the first
  // install is known to be running.
  ASSERT_TRUE(https_.wait_for_requests(2, 10s));
  const auto second = install("dejavu");
  EXPECT_EQ(second.value, "busy");
  EXPECT_TRUE(install("bold").ok) << "another family installs meanwhile";
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(first.get().ok);
  // Works again because the id is released when the first install ends.
  EXPECT_TRUE(install("dejavu").ok);
}

// The bridge stand-in: a bridge folder whose heartbeat the test keeps fresh and whose task it
// answers when told to.
class InstallWithResolve : public Install {
 protected:
  InstallWithResolve() {
    // Reports a running process under the name the bridge code looks for, which the empty list of
    // the base fixture does not.
    state_.env.processes = [] {
      return std::optional<std::vector<bridge::ProcessEntry>>(
          std::vector<bridge::ProcessEntry>{{4242, std::string(bridge::kResolveProcessName), std::nullopt}});
    };
    bridge::TaskOptions& o = state_.env.bridge_options;
    o.channel = &channel_;
    // Takes over the list assigned just above, so that assignment has to come first.
    o.processes = state_.env.processes;
    o.bridge_dir = [this]() -> Result<fs::path> { return bridge_.path(); };
    o.user_data_dir = [] { return std::optional<fs::path>(); };
    // Short waits keep the tests quick when the bridge does not react.
    o.result_poll = 10ms;
    o.pickup_limit = 300ms;
  }
  // Uses the real time, not the settable now_, which stands at a fixed value.
  void beat() { ASSERT_TRUE(files::write_file(bridge_.path() / "heartbeat.txt", std::to_string(std::time(nullptr)))); }
  // Waits for a task and answers it; the FONT lines it carried.
  std::vector<std::string> answer_task(bool ok) {
    // The deadline ends the loop if no task arrives, so a broken install fails the test and does
    // not hang it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string task;
    while (std::chrono::steady_clock::now() < deadline) {
      // Renewed on every turn, so the bridge does not go stale while the install is still
      // downloading.
      beat();
      task = files::read_file(bridge_.path() / "task.txt").value_or("");
      // The END=1 line marks the text as complete; a task seen half written is simply read again.
      if (task.find("END=1") != std::string::npos) break;
      std::this_thread::sleep_for(10ms);
    }
    std::vector<std::string> fonts;
    std::string id;
    // Cuts the task into lines. For "ID=7\nFONT=/a.ttf\nEND=1" the first newline is at 4, the line
    // is "ID=7" and the next starts at 5. Without a newline the count passed to substr is too
    // large and is clamped to the end of the text, and the loop stops.
    for (std::size_t at = 0; at < task.size();) {
      const auto nl = task.find('\n', at);
      const std::string line = task.substr(at, nl - at);
      if (line.starts_with("ID=")) id = line.substr(3);
      if (line.starts_with("FONT=")) fonts.push_back(line.substr(5));
      at = nl == std::string::npos ? task.size() : nl + 1;
    }
    // Repeats the id of the task, which ties the answer to it. The state is done even for a
    // failure; only ok and the error tell the two apart.
    json::Value answer = {{"id", id}, {"state", "done"}, {"ok", ok}, {"data", {{"n", fonts.size()}}}};
    if (!ok) answer["error"] = "resolve";
    EXPECT_TRUE(files::write_file(bridge_.path() / "task_result.json", json::to_json_text(answer)));
    return fonts;
  }

  zv::testing::ScratchDir bridge_{"zv-fonts-bridge"};
  bridge::TaskChannel channel_;
};

TEST_F(InstallWithResolve, ALiveBridgeLoadsTheFilesAndTheFlagsSaySo) {
  // The first beat comes before the command, so the bridge already looks alive when the install
  // gets to it.
  beat();
  // Sent without waiting, because this thread has to play the bridge while the command waits for
  // the result.
  auto call = h_.send("fonts_install", json::Value{{"id", "dejavu"}});
  const auto fonts = answer_task(true);
  const auto a = call.get();
  ASSERT_TRUE(a.ok) << a.value;
  // The flags exclude each other here: once the fonts are loaded live, resolve_running is false
  // although the process is there.
  EXPECT_EQ(a.value["resolve_live"], true);
  EXPECT_EQ(a.value["resolve_running"], false);
  EXPECT_EQ(fonts, (std::vector<std::string>{installed("DejaVu-Sans.ttf").string(), installed("DejaVu-Serif.ttf").string(),
                                             installed("DejaVu-Mono.ttf").string()}));
}

TEST_F(InstallWithResolve, AnOfflineOrFailingBridgeOnlySetsResolveRunning) {
  // No beat was written, so the bridge counts as offline. The fonts are on disk all the same, and
  // the install succeeds.
  const auto offline = install("dejavu");
  ASSERT_TRUE(offline.ok) << offline.value;
  EXPECT_EQ(offline.value["resolve_running"], true);
  EXPECT_EQ(offline.value["resolve_live"], false);
  EXPECT_EQ(events_->named("fonts-progress").back().payload["end"], true);

  beat();
  auto call = h_.send("fonts_install", json::Value{{"id", "bold"}});
  // The bridge takes the task and reports an error, which changes the flags but not the success of
  // the install.
  answer_task(false);
  const auto failed = call.get();
  ASSERT_TRUE(failed.ok) << failed.value;
  EXPECT_EQ(failed.value["resolve_running"], true);
  EXPECT_EQ(failed.value["resolve_live"], false);
}

TEST_F(InstallWithResolve, TheFontsLockIsFreeWhileTheBridgeIsAsked) {
  beat();
  auto slow = h_.send("fonts_install", json::Value{{"id", "dejavu"}});
  // The bridge has the task and takes its time; another family installs meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The task file appears only once the fonts are written, so when the loop ends the install is
  // waiting for the bridge.
  while (!fs::exists(bridge_.path() / "task.txt") && std::chrono::steady_clock::now() < deadline) {
    beat();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(fs::exists(bridge_.path() / "task.txt"));
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
  {
    // Tries without blocking, so a lock still held by the waiting install fails the check and does
    // not stall the test. The scope gives the lock back before the next job.
    std::unique_lock lock(state_.fonts_lock, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
  }
  // Called with the bytes in hand, so no download takes part and only the writing and recording
  // are tried beside the waiting install.
  const auto other = install_font_job(state_, user_fonts(), "bold", "Bold", {{"Bold.ttf", std::string(100, 'b')}});
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(fs::exists(installed("Bold.ttf")));
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
  // Only now is the first task answered, which lets the slow install finish with its live flag.
  answer_task(true);
  EXPECT_EQ(slow.get().value["resolve_live"], true);
  // Both entries must be there: neither install may save over the other's record.
  EXPECT_TRUE(record().contains("bold") && record().contains("dejavu"));
}

}  // namespace
}  // namespace zv::fonts::testing
