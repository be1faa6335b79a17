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
#include "tests/support/resolve_standin.h"

namespace zv::fonts::testing {
namespace {

using namespace std::chrono_literals;

class InstallIntoFakeResolve : public FontsTest {
 protected:
  InstallIntoFakeResolve() {
    zv::testing::ResolveStandIn::prepare_home(home_);
    const std::string font = bytes_of(kDejaVu / "DejaVuSans.ttf");
    const std::string url = serve("/files/DejaVuSans.ttf", font);
    // The text is put together here because the URL is known only after serve(). The hash is taken
    // from the very bytes served, so the two agree.
    builtin_ = R"({"v":"1","families":[{"id":"sans","name":"Sans","files":[{"style":"Book","url":")" + url +
               R"(","sha256":")" + sha256_hex(font) + R"("}]}]})";
  }
  void start_resolve() {
    // The bridge is put in place before the host starts, because the host is what runs it.
    bridge::install_resolve_integration();
    const auto failed = resolve_.start("");
    ASSERT_FALSE(failed) << *failed;
    state_.env.processes = resolve_.processes();
    state_.env.bridge_options = resolve_.task_options(channel_);
  }

  zv::testing::ScratchDir stand_in_{"zv-fonts-resolve"};
  bridge::TaskChannel channel_;
  zv::testing::ResolveStandIn resolve_{stand_in_.path() / "app"};
};

TEST_F(InstallIntoFakeResolve, TheRunningResolvesFontManagerGetsTheNewFiles) {
  start_resolve();
  const fs::path bridge_dir = *bridge::davinci_bridge_dir();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The bridge comes up in another process, so its heartbeat is polled for up to 60 s. Without
  // this wait the install could ask before there is a bridge to answer.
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
  // The host writes this file in its own time, so it gets up to 10 s to appear.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(seen) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  // The comparison is exact: one path and a line end. A further line or another file would fail.
  EXPECT_EQ(files::read_file(seen).value_or(""), (user_fonts() / "Sans-Book.ttf").string() + "\n");
}

}  // namespace
}  // namespace zv::fonts::testing
