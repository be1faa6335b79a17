// End to end: the bridge installed by the program runs inside a stand-in Resolve process (the fake
// host reads Zelvo.fu at launch, runs autostart.lua and the bridge) and answers the task runner.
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
#include "tests/support/resolve_standin.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BridgeInFakeResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::testing::ResolveStandIn::prepare_home(home_);
    zv::testing::reset_log_path();
    set_log_path(dir_.path() / "app.log");
  }
  void TearDown() override {
    // The host is stopped while the scratch folder and the home still exist, since both are
    // removed only when the members are destroyed.
    resolve_.stop();
    zv::testing::reset_log_path();
  }

  fs::path bridge_dir() const { return *davinci_bridge_dir(); }

  // Installs the scripts as the program does at start, then starts the stand-in Resolve.
  void start_resolve(bool with_fusion_hook) {
    // Installation has to come before the start because the host reads Zelvo.fu only at launch.
    // Removing that file afterwards leaves the other scripts in place but nothing that starts the
    // bridge by itself.
    install_resolve_integration();
    if (!with_fusion_hook) fs::remove(home_.path() / ".local/share/DaVinciResolve/Fusion/Config/Zelvo.fu");
    const auto failed = resolve_.start("edit_page.lua");
    ASSERT_FALSE(failed) << *failed;
  }

  TaskOptions options() { return resolve_.task_options(channel_); }

  // Files that cannot be read show up as empty sections, so this can be called at whatever stage a
  // test fails.
  std::string diagnostics() const {
    return "app.log:\n" + files::read_file(dir_.path() / "app.log").value_or("") + "\nbridge_log.txt:\n" +
           files::read_file(bridge_dir() / "bridge_log.txt").value_or("") + "\nautostart_log.txt:\n" +
           files::read_file(bridge_dir() / "autostart_log.txt").value_or("") + "\nhost.log:\n" +
           files::read_file(dir_.path() / "app/host.log").value_or("");
  }

  zv::testing::ScratchDir dir_;
  zv::testing::TempHome home_;
  TaskChannel channel_;
  zv::testing::ResolveStandIn resolve_{dir_.path() / "app"};
};

TEST_F(BridgeInFakeResolve, PingIsAnsweredByTheBridgeResolveStartedAtLaunch) {
  start_resolve(true);
  // The bridge comes up in another process, so its heartbeat is polled every 100 ms for up to a
  // minute. The loop may also end at the deadline, hence the separate assertion after it.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!heartbeat_fresh(bridge_dir(), 5) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(heartbeat_fresh(bridge_dir(), 5)) << diagnostics();

  const auto answer = run_bridge_task("ping", json::Value::object(), options());
  ASSERT_TRUE(answer) << answer.error() << "\n" << diagnostics();
  EXPECT_EQ((*answer)["bridge"], 10);
  EXPECT_EQ((*answer)["project"], "Wedding");
  EXPECT_EQ((*answer)["timeline"], "Main Edit");
  EXPECT_FALSE((*answer)["inst"].get<std::string>().empty());
  // A start through fuscript leaves that word in the log, as the next test shows, so its absence
  // proves the bridge was already up.
  EXPECT_EQ(files::read_file(dir_.path() / "app.log").value_or("").find("fuscript"), std::string::npos)
      << "no kick was needed";
}

TEST_F(BridgeInFakeResolve, ASilentBridgeIsStartedThroughFuscriptAndAnswers) {
  start_resolve(false);
  // Without the launch hook no heartbeat appears, which is what sends the task runner down the
  // path of starting the bridge itself.
  EXPECT_FALSE(fs::exists(bridge_dir() / "heartbeat.txt"));

  const auto answer = run_bridge_task("ping", json::Value::object(), options());
  ASSERT_TRUE(answer) << answer.error() << "\n" << diagnostics();
  EXPECT_EQ((*answer)["bridge"], 10);
  EXPECT_NE(files::read_file(dir_.path() / "app.log")
                .value_or("")
                .find("davinci: мост молчал — просьба запустить его через fuscript: отправлена"),
            std::string::npos)
      << diagnostics();
  // The program's log only shows that the request was sent; this second log, in the bridge's
  // folder, shows that the autostart script acted on it.
  EXPECT_NE(files::read_file(bridge_dir() / "autostart_log.txt").value_or("").find("запускаю мост"),
            std::string::npos);
}

}  // namespace
}  // namespace zv::bridge
