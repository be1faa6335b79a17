#include "subs/commands.h"

#include <gtest/gtest.h>

#include "tests/subs/subs_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

TEST(SubsCommands, StatusOpensTheWayForProgressEvents) {
  testing::SubsFixture f;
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

}  // namespace
}  // namespace zv::subs
