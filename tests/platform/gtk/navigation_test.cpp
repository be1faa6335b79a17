/*
 * Checks classify_navigation, which sorts an address into one of three verdicts: stay in the
 * window, open outside it, or refuse.
 */
#include <gtest/gtest.h>

#include "platform/gtk/navigation.h"

namespace zv::platform::gtk {
namespace {

TEST(ClassifyNavigation, OnlyAppPagesStay) {
  struct Case {
    const char* uri;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"zv://app/index.html", NavigationVerdict::stay},
      {"zv://app/quick.html#x", NavigationVerdict::stay},
      {"https://zelvo.studio/account", NavigationVerdict::open_outside},
      {"HTTP://example.com/", NavigationVerdict::open_outside},
      {"mailto:help@example.com", NavigationVerdict::open_outside},
      {"zv://other/index.html", NavigationVerdict::refuse},
      {"zv://app", NavigationVerdict::refuse},
      {"zv-file://local/home/u/a.png", NavigationVerdict::refuse},
      {"file:///etc/passwd", NavigationVerdict::refuse},
      {"about:blank", NavigationVerdict::refuse},
      {"data:text/html,<b>x</b>", NavigationVerdict::refuse},
      {"javascript:alert(1)", NavigationVerdict::refuse},
      {"blob:zv://app/1234", NavigationVerdict::refuse},
      {"httpx://example.com", NavigationVerdict::refuse},
      {"", NavigationVerdict::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_navigation(c.uri), c.verdict) << c.uri;
}

}  // namespace
}  // namespace zv::platform::gtk
