/*
 * Checks the table that keeps reply texts waiting: put() returns an address, take() hands out the
 * text for its path once, and texts left too long are forgotten. The expiry test passes its own
 * times, so it needs no real waiting.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/gtk/reply_texts.h"

namespace zv::platform::gtk {
namespace {

using std::chrono::seconds;

std::string path_of(const std::string& url) { return url.substr(std::string("zv://app").size()); }

TEST(ReplyTexts, ServesEachTextOnceAtItsOwnUnguessableAddress) {
  ReplyTexts table;
  std::set<std::string> urls;
  for (int i = 0; i < 50; ++i) {
    const std::string url = table.put("[" + std::to_string(i) + "]");
    ASSERT_TRUE(url.starts_with("zv://app/.reply/")) << url;
    EXPECT_EQ(url.size(), std::string("zv://app/.reply/").size() + 32) << url;
    urls.insert(url);
  }
  EXPECT_EQ(urls.size(), 50u);
  const std::string url = table.put("{\"b\":1,\"a\":2}");
  const auto text = table.take(path_of(url));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\"b\":1,\"a\":2}");
  EXPECT_FALSE(table.take(path_of(url)));  // once
  EXPECT_EQ(table.waiting(), 50u);
  for (const char* path : {"/.reply/", "/.reply/00000000000000000000000000000000", "/index.html", ""}) {
    EXPECT_FALSE(table.take(path)) << path;
  }
}

TEST(ReplyTexts, ForgetsATextNobodyFetched) {
  ReplyTexts table(seconds(120));
  const ReplyTexts::Clock::time_point t0{};
  const std::string old_url = table.put("1", t0);
  const std::string new_url = table.put("2", t0 + seconds(100));
  // The first text is gone at an age of exactly 120 seconds, while the second, put at 100, is 119
  // seconds old at 219 and is still served.
  EXPECT_FALSE(table.take(path_of(old_url), t0 + seconds(120)));
  const auto text = table.take(path_of(new_url), t0 + seconds(219));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "2");
  EXPECT_EQ(table.waiting(), 0u);
}

}  // namespace
}  // namespace zv::platform::gtk
