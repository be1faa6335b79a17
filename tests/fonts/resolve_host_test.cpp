// End to end: an install asks the bridge that the program installed into a stand-in Resolve
// process (the fake host runs the bridge as Resolve would) to load the new fonts.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge_folder.h"
#include "bridge/install.h"
#include "fonts/commands.h"
#include "platform/child_process.h"
#include "tests/fonts/fonts_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::fonts::testing {
namespace {

using namespace std::chrono_literals;

class InstallIntoFakeResolve : public FontsTest {
 protected:
  static fs::path fake_dir() { return fs::path(ZV_SOURCE_DIR) / "tests/support/fake-resolve"; }

  InstallIntoFakeResolve() {
    for (const char* v : {"ZV_FUSCRIPT", "ZV_RESOLVE_FUSION_DIR", "ZV_RESOLVE_SUPPORT_DIR", "ZV_FAKE_RESOLVE_SCENARIO",
                          "ZV_FAKE_RESOLVE_LIVE", "XDG_CONFIG_HOME"}) {
      home_.unset_env(v);
    }
    fs::create_directories(home_.path() / ".local/share/DaVinciResolve/Fusion");
    const std::string font = bytes_of(kDejaVu / "DejaVuSans.ttf");
    const std::string url = serve("/files/DejaVuSans.ttf", font);
    builtin_ = R"({"v":"1","families":[{"id":"sans","name":"Sans","files":[{"style":"Book","url":")" + url +
               R"(","sha256":")" + sha256_hex(font) + R"("}]}]})";
  }
  ~InstallIntoFakeResolve() override {
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    spec.args = {"stop", (stand_in_.path() / "app").string()};
    spec.deadline = 30s;
    (void)platform::run_child(spec, {}, {});
  }

  void start_resolve() {
    bridge::install_resolve_integration();
    std::string out;
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    // Another name than Resolve's: other tests read the real process list at the same time.
    spec.args = {"start", (stand_in_.path() / "app").string(), "--name", "zvfakeresolve", "--host", "", "--lifetime",
                 "300"};
    spec.deadline = 30s;
    const auto ran = platform::run_child(spec, [&](std::string_view line) { out = line; }, {});
    ASSERT_TRUE(ran && ran->success()) << out;
    const pid_t pid = static_cast<pid_t>(std::stol(out));
    state_.env.processes = [pid]() -> std::optional<std::vector<bridge::ProcessEntry>> {
      auto all = bridge::process_snapshot();
      if (!all) return all;
      std::erase_if(*all, [pid](const bridge::ProcessEntry& p) { return p.pid != pid; });
      for (auto& p : *all) p.name = std::string(bridge::kResolveProcessName);
      return all;
    };
    bridge::TaskOptions& o = state_.env.bridge_options;
    o.channel = &channel_;
    o.processes = state_.env.processes;
    o.host_wait = 60s;
    o.kick_heartbeat_wait = 60s;
    o.pickup_limit = 60s;
  }

  zv::testing::ScratchDir stand_in_{"zv-fonts-resolve"};
  bridge::TaskChannel channel_;
};

TEST_F(InstallIntoFakeResolve, TheRunningResolvesFontManagerGetsTheNewFiles) {
  start_resolve();
  const fs::path bridge_dir = *bridge::davinci_bridge_dir();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!bridge::heartbeat_fresh(bridge_dir, 5) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(bridge::heartbeat_fresh(bridge_dir, 5))
      << files::read_file(stand_in_.path() / "app/host.log").value_or("");

  zv::testing::CommandHarness h;
  register_fonts_commands(h.d(), state_);
  const auto a = h.call("fonts_install", json::Value{{"id", "sans"}}, nullptr, 120s);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["resolve_live"], true) << files::read_file(bridge_dir / "bridge_log.txt").value_or("");
  EXPECT_EQ(a.value["resolve_running"], false);

  const fs::path seen = stand_in_.path() / "app/fonts.txt";
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(seen) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(files::read_file(seen).value_or(""), (user_fonts() / "Sans-Book.ttf").string() + "\n");
}

}  // namespace
}  // namespace zv::fonts::testing
