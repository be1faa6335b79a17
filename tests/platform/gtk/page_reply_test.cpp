#include <gtest/gtest.h>

#include "platform/gtk/page_reply.h"

namespace zv::platform::gtk {
namespace {

// Every answer is one text the page library tells apart by its first character: a failure's
// JSON text as it is (no JSON text starts with a success's marks), a success marked '=' before
// its text, or '@' before the address it waits at.
TEST(PageAnswerText, MarksSuccessesSoNoFailureTextReadsAsOne) {
  struct Case {
    bool ok;
    std::string json_text;
    std::string url;
    std::string sent;
  };
  const Case cases[] = {
      {true, R"({"b":1,"a":2})", "", R"(={"b":1,"a":2})"},
      {true, "null", "", "=null"},
      {true, R"("=@")", "", R"(="=@")"},
      {true, "", "zv://app/.reply/ab12", "@zv://app/.reply/ab12"},
      {false, R"("command nope not found")", "", R"("command nope not found")"},
      {false, R"({"code":"busy"})", "", R"({"code":"busy"})"},
      {false, "42", "", "42"},
  };
  for (const Case& c : cases) {
    const std::string sent = page_answer_text(c.ok, c.json_text, c.url);
    EXPECT_EQ(sent, c.sent);
    if (!c.ok) {
      EXPECT_NE(sent.front(), page_answer_value) << sent;
      EXPECT_NE(sent.front(), page_answer_url) << sent;
    }
  }
}

}  // namespace
}  // namespace zv::platform::gtk
