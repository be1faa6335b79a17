/*
 * Feeds shortcut texts to gtk_accelerator, compares the results with GTK's accelerator notation
 * and checks that unusable texts are refused.
 */
#include "platform/gtk/accelerator.h"

#include <utility>

#include <gtest/gtest.h>

namespace zv::platform::gtk {
namespace {

TEST(AcceleratorTest, ToGtkNotation) {
  // Modifier and key names may come in other letter cases, and in Ctrl++ the first plus separates
  // while the second is the key.
  const std::pair<const char*, const char*> good[] = {
      {"Alt+Q", "<Alt>q"},          {"Ctrl+Shift+F5", "<Control><Shift>F5"}, {"Alt+Cmd+K", "<Alt><Super>k"},
      {"Ctrl+Up", "<Control>Up"},   {"Shift+7", "<Shift>7"},                 {"alt+q", "<Alt>q"},
      {"Ctrl+SPACE", "<Control>space"}, {"Ctrl+ENTER", "<Control>Return"},  {"Ctrl++", "<Control>plus"},
      {"F12", "F12"}};
  for (const auto& [text, gtk] : good) {
    const auto r = gtk_accelerator(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, gtk) << text;
  }
  for (const char* bad : {"", "Alt+", "Hyper+Q", "Alt+NOSUCHKEY", "Ctrl+F25"}) {
    EXPECT_FALSE(gtk_accelerator(bad)) << bad;
  }
}

}  // namespace
}  // namespace zv::platform::gtk
