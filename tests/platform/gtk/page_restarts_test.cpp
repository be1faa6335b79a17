#include <gtest/gtest.h>

#include "platform/gtk/page_restarts.h"

namespace zv::platform::gtk {
namespace {

using std::chrono::seconds;

TEST(PageRestarts, ReloadsAfterADeathButNotInALoop) {
  PageRestarts restarts(3, seconds(60));
  const PageRestarts::Clock::time_point t0{};
  EXPECT_TRUE(restarts.allow(t0));
  EXPECT_TRUE(restarts.allow(t0 + seconds(1)));
  EXPECT_TRUE(restarts.allow(t0 + seconds(2)));
  EXPECT_FALSE(restarts.allow(t0 + seconds(3)));  // a fourth death within the minute
  EXPECT_FALSE(restarts.allow(t0 + seconds(59)));
  // Once the first restart is a minute old, a death is reloaded again.
  EXPECT_TRUE(restarts.allow(t0 + seconds(60)));
  EXPECT_FALSE(restarts.allow(t0 + seconds(60)));
  // Deaths far apart are always reloaded.
  PageRestarts apart(3, seconds(60));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(apart.allow(t0 + seconds(61 * i))) << i;
}

}  // namespace
}  // namespace zv::platform::gtk
