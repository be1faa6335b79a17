/*
 * Checks how version_parts turns version text into three numbers, even when it is short, suffixed
 * or empty.
 */
#include <gtest/gtest.h>

#include "platform/gtk/automation.h"

namespace zv::platform::gtk {
namespace {

TEST(VersionParts, ReadsThreeNumbers) {
  struct Case {
    const char* text;
    unsigned major, minor, micro;
  };
  // Missing parts are 0, and 1.x.3 gives 1, 0, 0: the 3 after an unreadable part is not used.
  const Case cases[] = {
      {"1.0.39", 1, 0, 39}, {"2.10", 2, 10, 0}, {"3", 3, 0, 0},
      {"1.0.39-beta", 1, 0, 39}, {"1.x.3", 1, 0, 0}, {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const VersionParts v = version_parts(c.text);
    EXPECT_EQ((std::tuple{v.major, v.minor, v.micro}), (std::tuple{c.major, c.minor, c.micro})) << c.text;
  }
}

}  // namespace
}  // namespace zv::platform::gtk
