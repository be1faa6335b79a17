/*
 * Runs the start-up hook against a temporary home, a fake service and a fake shell, then looks at
 * what it leaves behind: files in the data directory, the saved config, queued usage events, calls
 * on the window and requests to the service. Tests prepare the traces of an earlier run, such as a
 * config or a log, before they call app_setup. The log path and the usage queue outlive a single
 * test, so SetUp clears both first.
 */
#include "app/setup_hook.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "build_settings.h"
#include "core/data_dirs.h"
#include "core/error_reports.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/usage_events.h"
#include "records/files.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SetupHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::testing::reset_log_path();
    // Without this, events queued by an earlier test would be counted in the exact sizes checked
    // below.
    final_usage_flush();  // empties the usage queue
    home_.set_env("ZV_SERVICE_URL", service_.base_url());
    home_.set_env("ZV_RESOLVE_FUSION_DIR", (home_.path() / "Fusion").string());
    service_.on("POST", "/api_telemetry.php", zv::testing::Reply{200, "{}"});
    dir_ = *app_data_dir();
    fs::create_directories(dir_);
    // A crash report is posted right here, before app_setup returns: a report that was never
    // started is then one that will not come later either.
    state_.launch_background = [this](std::function<void()> post) {
      // Counts the attempts apart from the requests that reach the service, so a test can tell
      // that no report was even begun.
      ++reports_started_;
      post();
    };
  }
  void TearDown() override { zv::testing::reset_log_path(); }
  // An unreadable file gives a visible marker, so a comparison fails with a clear text and does
  // not stop on an empty result.
  std::string read(const char* name) { return files::read_file(dir_ / name).value_or("<missing>"); }

  // Built before SetUp runs, so the data directory already resolves inside it, and destroyed after
  // the members declared below it.
  zv::testing::TempHome home_;
  zv::testing::FakeService service_;
  zv::testing::FakeShell shell_;
  fs::path dir_;
  AppState state_;
  int reports_started_ = 0;
};

TEST_F(SetupHookTest, RotatesTheLogOnlyPastOneMillionBytes) {
  // Exactly 1,000,000 bytes stays in place; one byte more and the file is moved, not copied, to
  // app.log.old.
  ASSERT_TRUE(files::write_file(dir_ / "app.log", std::string(1'000'000, 'x')));
  rotate_log(dir_);
  EXPECT_FALSE(fs::exists(dir_ / "app.log.old"));
  ASSERT_TRUE(files::write_file(dir_ / "app.log", std::string(1'000'001, 'x')));
  rotate_log(dir_);
  EXPECT_EQ(fs::file_size(dir_ / "app.log.old"), 1'000'001u);
  EXPECT_FALSE(fs::exists(dir_ / "app.log"));
}

TEST_F(SetupHookTest, FirstStartWritesMarkerStartLineAndFirstOpen) {
  shell_.add("main");
  app_setup(state_, shell_);
  EXPECT_EQ(read(".running"), std::to_string(::getpid()));
  // Searched for, not compared whole, because a bracketed prefix stands before the text on the
  // same line.
  EXPECT_NE(read("app.log").find(std::string("] === Zelvo Studio v") + build::version + " запущен ===\n"),
            std::string::npos);
  const Config c = load_config();
  EXPECT_TRUE(c.usage_seen);
  EXPECT_EQ(c.last_run_version, build::version);
  const auto events = queued_usage_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "app_open");
  // The fresh config has usage_seen false, which makes this the first open; the update test below
  // sets it and gets an empty detail.
  EXPECT_EQ(events[0].detail, "first");
  EXPECT_FALSE(shell_.tray_icon.empty());
  // A PNG file begins with a byte that is not text, followed by the letters "PNG", hence the
  // offset of 1.
  EXPECT_EQ(shell_.tray_icon.substr(1, 3), "PNG");
}

TEST_F(SetupHookTest, UpdateFromAnOlderVersion) {
  update_config([](Config& c) {
    c.usage_seen = true;
    c.last_run_version = "1.0.38";
    // Written straight into the config, past the limits of the setter; start-up still sends the
    // window no more than 1.5.
    c.ui_zoom = 2.0;
  });
  auto main = shell_.add("main");
  app_setup(state_, shell_);
  const auto events = queued_usage_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "");
  EXPECT_EQ(events[1].name, "app_updated");
  EXPECT_EQ(events[1].detail, std::string("1.0.38>") + build::version);
  EXPECT_EQ(load_config().last_run_version, build::version);
  EXPECT_EQ(main->inner().page_zooms, std::vector<double>{1.5});
}

TEST_F(SetupHookTest, ZoomNearOneIsNotSent) {
  update_config([](Config& c) { c.ui_zoom = 1.0004; });
  auto main = shell_.add("main");
  app_setup(state_, shell_);
  EXPECT_TRUE(main->inner().page_zooms.empty());
}

TEST_F(SetupHookTest, CrashOfThePreviousRunIsReportedOnce) {
  const std::string panic = "[2026-01-02 03:04:05 UTC] !!! PANIC: panicked at x:";
  // The panic sits in the rotated log while the current one has none, and one line ends in CRLF.
  // The report must carry the tail with plain line feeds and no final one.
  ASSERT_TRUE(files::write_file(dir_ / "app.log.old", "a\r\n" + panic + "\nmessage\nlast\n"));
  ASSERT_TRUE(files::write_file(dir_ / "app.log", "no panic here\n"));
  app_setup(state_, shell_);
  EXPECT_EQ(reports_started_, 1);
  ASSERT_TRUE(service_.wait_for_requests(1, 5s));
  const auto req = *service_.last_request();
  const auto body = json::parse_json(req.body).value();
  EXPECT_EQ(body["error_text"], panic);
  EXPECT_EQ(body["log_tail"], "a\n" + panic + "\nmessage\nlast");
  EXPECT_EQ(body["version"], build::version);
  // The whole panic line, time included, is remembered; the next start compares against it to know
  // the crash was already reported.
  EXPECT_EQ(load_config().last_panic_reported, panic);

  // The next start finds the same line: nothing is sent.
  zv::testing::reset_log_path();
  app_setup(state_, shell_);
  EXPECT_EQ(reports_started_, 1);
  EXPECT_EQ(service_.request_count(), 1u);
}

TEST_F(SetupHookTest, NoReportWithTelemetryOff) {
  update_config([](Config& c) { c.telemetry_enabled = false; });
  ASSERT_TRUE(files::write_file(dir_ / "app.log", "x !!! PANIC: y\n"));
  app_setup(state_, shell_);
  EXPECT_EQ(reports_started_, 0);
  EXPECT_EQ(service_.request_count(), 0u);
  // The panic is not marked as reported either, since nothing was sent.
  EXPECT_EQ(load_config().last_panic_reported, "");
  EXPECT_TRUE(queued_usage_events().empty());
}

}  // namespace
}  // namespace zv
