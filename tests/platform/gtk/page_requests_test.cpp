/*
 * Checks what happens to a message from the page: parse_page_request turns its JSON text into a
 * kind, a name and arguments, or into an error text, and run_window_request carries out a window
 * operation. The window tests share a fixture around a fake window, whose state they set before a
 * query and whose records they read after an action. Answers are compared as JSON text, so number
 * formats such as 2.0 are checked too.
 */
#include <gtest/gtest.h>

#include "platform/gtk/page_requests.h"
#include "tests/support/fake_shell.h"

namespace zv::platform::gtk {
namespace {

TEST(ParsePageRequest, ReadsTheFourForms) {
  struct Case {
    const char* json;
    PageRequestKind kind;
    const char* name;
    const char* args;
  };
  // Absent arguments become an empty object for a command or a shell request, but null for an
  // emit. Arguments that are present need not be an object here, as the array shows.
  const Case cases[] = {
      {R"({"cmd":"set_ai_enabled","args":{"enabled":true}})", PageRequestKind::command, "set_ai_enabled",
       R"({"enabled":true})"},
      {R"({"cmd":"launched_by_autostart"})", PageRequestKind::command, "launched_by_autostart", "{}"},
      {R"({"cmd":"x","args":[1,2]})", PageRequestKind::command, "x", "[1,2]"},
      {R"({"emit":"zv-theme","payload":{"accent":"#ff8cc6"}})", PageRequestKind::emit, "zv-theme",
       R"({"accent":"#ff8cc6"})"},
      {R"({"emit":"ping"})", PageRequestKind::emit, "ping", "null"},
      {R"({"win":"setSize","args":{"width":900,"height":600}})", PageRequestKind::window, "setSize",
       R"({"width":900,"height":600})"},
      {R"({"shell":"version"})", PageRequestKind::shell, "version", "{}"},
  };
  for (const auto& c : cases) {
    const auto r = parse_page_request(c.json);
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(r->kind, c.kind) << c.json;
    EXPECT_EQ(r->name, c.name) << c.json;
    EXPECT_EQ(json::to_json_text(r->args), c.args) << c.json;
  }
}

TEST(ParsePageRequest, RefusesOtherMessages) {
  struct Case {
    const char* json;
    const char* error;
  };
  const char* kBad = "bad message: expected an object with cmd, emit, win or shell";
  // A surrogate is valid only as a pair: DC00 has no high half before it, and D800 is followed by
  // an x or by an escaped A. The raw byte FF cannot occur in UTF-8, and ED A0 80 would encode a
  // surrogate, which UTF-8 forbids. Text that is merely cut short gets the general error instead.
  const Case cases[] = {
      {"[1]", kBad},
      {"\"cmd\"", kBad},
      {"{}", kBad},
      {R"({"command":"x"})", kBad},
      {"", kBad},
      {R"({"cmd":5})", "bad message: cmd must be a string"},
      {R"({"win":null})", "bad message: win must be a string"},
      // The cause is named where the reader refused the text itself.
      {R"({"cmd":"x","args":{"s":"\udc00"}})", page_message_invalid_text.data()},
      {R"({"cmd":"x","args":{"s":"\ud800x"}})", page_message_invalid_text.data()},
      {R"({"cmd":"x","args":{"s":"\ud800\u0041"}})", page_message_invalid_text.data()},
      {"{\"cmd\":\"x\",\"args\":{\"s\":\"\xff\"}}", page_message_invalid_text.data()},
      {"{\"cmd\":\"x\",\"args\":{\"s\":\"\xed\xa0\x80\"}}", page_message_invalid_text.data()},
      {R"({"cmd":"x","args":{"s":)", kBad},
  };
  for (const auto& c : cases) {
    const auto r = parse_page_request(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(ParsePageRequest, NamesANestingDeeperThanTheReaderTakes) {
  // The message object is one level, so arguments of 126 levels are the deepest call there is.
  const auto call = [](int args_depth) {
    // For a depth of 2 this gives [[]] as the arguments, three levels with the object around them.
    // So 126 makes 127 levels, which pass, and 127 makes 128, which do not.
    return R"({"cmd":"x","args":)" + std::string(args_depth, '[') + std::string(args_depth, ']') + "}";
  };
  EXPECT_TRUE(parse_page_request(call(126)));
  // 127 is the first depth refused, and 5000 checks that a far deeper text ends in the same error.
  for (const int depth : {127, 5000}) {
    const auto r = parse_page_request(call(depth));
    ASSERT_FALSE(r) << depth;
    EXPECT_EQ(r.error(), page_message_too_deep) << depth;
  }
}

// GoogleTest builds a new fixture for each test, so state set on the window and its counters do
// not carry over.
class WindowRequestTest : public ::testing::Test {
 protected:
  testing::FakeShellWindow window{"main"};
  Result<json::Value> run(const char* op, const char* args = "{}") {
    // The parse result is dereferenced at once, so args must be valid JSON text.
    return run_window_request(window, op, *json::parse_json(args));
  }
  std::string text(const char* op, const char* args = "{}") {
    const auto r = run(op, args);
    // Both outcomes go into one string, so a single comparison also tells an error from a success.
    return r ? json::to_json_text(*r) : "error: " + r.error();
  }
};

TEST_F(WindowRequestTest, AnswersQueries) {
  window.inner().visible = false;
  window.inner().scale = 2.0;
  window.inner().size = PhysicalSize{2672, 1658};
  window.focused = true;
  EXPECT_EQ(text("isVisible"), "false");
  EXPECT_EQ(text("isFocused"), "true");
  EXPECT_EQ(text("isMaximized"), "false");
  EXPECT_EQ(text("scaleFactor"), "2.0");
  EXPECT_EQ(text("innerSize"), R"({"width":2672.0,"height":1658.0})");
  // A window with no monitor answers null, which is a success and not an error.
  EXPECT_EQ(text("currentMonitor"), "null");
  window.inner().monitor = MonitorInfo{3840, 2160, 2.0};
  EXPECT_EQ(text("currentMonitor"), R"({"width":3840.0,"height":2160.0,"scaleFactor":2.0})");
}

TEST_F(WindowRequestTest, FailedQueriesRejectWithTheirText) {
  // Emptying these optionals is how the fake plays a failed query. The answer must then be an
  // error, not false or null, which would read as real state.
  window.inner().visible.reset();
  window.inner().size.reset();
  window.focused.reset();
  EXPECT_EQ(text("isVisible"), "error: window query failed");
  EXPECT_EQ(text("innerSize"), "error: window query failed");
  EXPECT_EQ(text("isFocused"), "error: focus query failed");
}

TEST_F(WindowRequestTest, ActsOnTheWindow) {
  EXPECT_EQ(text("show"), "null");
  EXPECT_EQ(text("setFocus"), "null");
  EXPECT_EQ(text("hide"), "null");
  EXPECT_EQ((std::tuple{window.shows, window.focuses, window.hides}), (std::tuple{1, 1, 1}));
  EXPECT_EQ(text("setSize", R"({"width":900,"height":600.5})"), "null");
  // The fraction in 600.5 must reach the window unrounded.
  EXPECT_EQ(window.inner().logical_sizes, (std::vector<std::pair<double, double>>{{900, 600.5}}));
}

TEST_F(WindowRequestTest, RefusesBadSizesAndUnknownOperations) {
  struct Case {
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"width":0,"height":600})", "error: width must be a positive number"},
      {R"({"width":900,"height":-1})", "error: height must be a positive number"},
      {R"({"width":"900","height":600})", "error: missing number width"},
      {R"({"width":900})", "error: missing number height"},
      {"[900,600]", "error: arguments must be an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(text("setSize", c.args), c.answer) << c.args;
  // No refused call may have reached the window, not even the one with a good width and a bad
  // height.
  EXPECT_TRUE(window.inner().logical_sizes.empty());
  EXPECT_EQ(text("close"), "error: unknown window operation close");
}

}  // namespace
}  // namespace zv::platform::gtk
