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
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BridgeInFakeResolve : public ::testing::Test {
 protected:
  static fs::path fake_dir() { return fs::path(ZV_SOURCE_DIR) / "tests/support/fake-resolve"; }

  void SetUp() override {
    for (const char* v : {"ZV_FUSCRIPT", "ZV_RESOLVE_FUSION_DIR", "ZV_RESOLVE_SUPPORT_DIR", "ZV_FAKE_RESOLVE_SCENARIO",
                          "ZV_FAKE_RESOLVE_LIVE", "XDG_CONFIG_HOME"}) {
      home_.unset_env(v);
    }
    zv::testing::reset_log_path();
    set_log_path(dir_.path() / "app.log");
    fs::create_directories(home_.path() / ".local/share/DaVinciResolve/Fusion");
  }
  void TearDown() override {
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    spec.args = {"stop", (dir_.path() / "app").string()};
    spec.deadline = 30s;
    (void)platform::run_child(spec, {}, {});
    zv::testing::reset_log_path();
  }

  fs::path bridge_dir() const { return *davinci_bridge_dir(); }

  // Installs the scripts as the program does at start, then starts the stand-in Resolve.
  void start_resolve(bool with_fusion_hook) {
    install_resolve_integration();
    if (!with_fusion_hook) fs::remove(home_.path() / ".local/share/DaVinciResolve/Fusion/Config/Zelvo.fu");
    std::string out;
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    // Another name than Resolve's: other tests read the real process list at the same time.
    spec.args = {"start", (dir_.path() / "app").string(), "--name", "zvfakeresolve", "--host",
                 (fake_dir() / "scenarios/edit_page.lua").string(), "--lifetime", "300"};
    spec.deadline = 30s;
    const auto ran = platform::run_child(spec, [&](std::string_view line) { out = line; }, {});
    ASSERT_TRUE(ran && ran->success()) << out;
    pid_ = static_cast<pid_t>(std::stol(out));
  }

  TaskOptions options() {
    TaskOptions o;
    o.channel = &channel_;
    o.processes = [pid = pid_]() -> std::optional<std::vector<ProcessEntry>> {
      auto all = process_snapshot();
      if (!all) return all;
      std::erase_if(*all, [pid](const ProcessEntry& p) { return p.pid != pid; });
      for (auto& p : *all) p.name = std::string(kResolveProcessName);
      return all;
    };
    // Generous limits: a loaded machine may be slow to start the script host and the bridge.
    o.host_wait = 60s;
    o.kick_heartbeat_wait = 60s;
    o.pickup_limit = 60s;
    return o;
  }

  std::string diagnostics() const {
    return "app.log:\n" + files::read_file(dir_.path() / "app.log").value_or("") + "\nbridge_log.txt:\n" +
           files::read_file(bridge_dir() / "bridge_log.txt").value_or("") + "\nautostart_log.txt:\n" +
           files::read_file(bridge_dir() / "autostart_log.txt").value_or("") + "\nhost.log:\n" +
           files::read_file(dir_.path() / "app/host.log").value_or("");
  }

  zv::testing::ScratchDir dir_;
  zv::testing::TempHome home_;
  TaskChannel channel_;
  pid_t pid_ = 0;
};

TEST_F(BridgeInFakeResolve, PingIsAnsweredByTheBridgeResolveStartedAtLaunch) {
  start_resolve(true);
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
  EXPECT_EQ(files::read_file(dir_.path() / "app.log").value_or("").find("fuscript"), std::string::npos)
      << "no kick was needed";
}

TEST_F(BridgeInFakeResolve, ASilentBridgeIsStartedThroughFuscriptAndAnswers) {
  start_resolve(false);
  EXPECT_FALSE(fs::exists(bridge_dir() / "heartbeat.txt"));

  const auto answer = run_bridge_task("ping", json::Value::object(), options());
  ASSERT_TRUE(answer) << answer.error() << "\n" << diagnostics();
  EXPECT_EQ((*answer)["bridge"], 10);
  EXPECT_NE(files::read_file(dir_.path() / "app.log")
                .value_or("")
                .find("davinci: мост молчал — просьба запустить его через fuscript: отправлена"),
            std::string::npos)
      << diagnostics();
  EXPECT_NE(files::read_file(bridge_dir() / "autostart_log.txt").value_or("").find("запускаю мост"),
            std::string::npos);
}

}  // namespace
}  // namespace zv::bridge
