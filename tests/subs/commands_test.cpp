#include "subs/commands.h"

#include <gtest/gtest.h>

#include "tests/subs/subs_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

TEST(SubsCommands, StatusOpensTheWayForProgressEvents) {
  testing::SubsFixture f;
  // Cleared first, so that the check at the end proves the command itself set the flag.
  f.state.app_handle_set = false;
  zv::testing::install_fake_subs_engine(f.studio());
  zv::testing::CommandHarness h;
  register_subs_commands(h.d(), f.state);
  const auto answer = h.call("subs_status");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value.dump(),
            R"({"engine":"ok","styles":false,"dir":")" + f.projects().string() + R"(","mock":false})");
  EXPECT_TRUE(f.state.app_handle_set);
}

TEST(SubsCommands, EveryProjectCommandIsBound) {
  testing::SubsFixture f;
  zv::testing::CommandHarness h;
  register_subs_commands(h.d(), f.state);
  for (const char* name : {"subs_status", "subs_styles", "subs_start", "subs_resume", "subs_restyle", "subs_render",
                           "subs_cancel", "subs_project", "subs_projects", "subs_srt", "subs_delete"}) {
    EXPECT_TRUE(h.d().is_bound(name)) << name;
  }
  // Installed after registration and still found, so the handlers look at the studio folder when
  // called.
  zv::testing::install_fake_subs_engine(f.studio());
  zv::testing::install_fake_style_catalog(f.studio());
  const auto styles = h.call("subs_styles");
  ASSERT_TRUE(styles.ok);
  ASSERT_EQ(styles.value.size(), 2u);
  EXPECT_EQ(styles.value[0]["id"], "base");
  EXPECT_EQ(styles.value[1]["kind"], "fx");
}

}  // namespace
}  // namespace zv::subs
