/*
 * Checks how text and data are prepared for an error report. Names are replaced as whole words,
 * the home path and user names are scrubbed, and a log yields its last panic line. What a scrub
 * should give depends on the HOME and USER set just before it, so the order of those lines
 * matters.
 */
#include "core/error_reports.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "records/files.h"
#include "records/json.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

TEST(ErrorReports, ReplaceIdentifierWholeWordsAnyCase) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"bob's file", "bob", "<user>'s file"},
      {"bobby bob_2 2bob", "bob", "bobby bob_2 2bob"},
      {"BOB and Bob", "bob", "<user> and <user>"},
      {"Аня и аня", "аня", "<user> и <user>"},
      {"", "bob", ""},
  };
  for (const auto& [text, needle, want] : cases) EXPECT_EQ(replace_identifier(text, needle, "<user>"), want) << text;
  EXPECT_EQ(replace_identifier("abc", "", "x"), "abc");
}

TEST(ErrorReports, ScrubsHomeAndUserNames) {
  zv::testing::TempHome home;
  home.set_env("HOME", "/Users/Anna");
  home.set_env("USER", "bob");
  EXPECT_EQ(scrub_report_text("/users/anna/Music/a.wav"), "~/Music/a.wav");
  // The home path is only a prefix of "Annabel", so the match must end at a name boundary.
  EXPECT_EQ(scrub_report_text("/Users/Annabel/x"), "/Users/Annabel/x");
  EXPECT_EQ(scrub_report_text("Anna said bob's"), "<user> said <user>'s");
  home.set_env("USER", "admin");
  home.set_env("HOME", "/");
  EXPECT_EQ(scrub_report_text("admin or root"), "admin or root");  // generic names stay
  // A two-letter USER stays in the text, while "carl", the last part of HOME, is replaced.
  home.set_env("USER", "bo");
  home.set_env("HOME", "/home/carl/");
  EXPECT_EQ(scrub_report_text("carl bo"), "<user> bo");
}

TEST(ErrorReports, LastPanicLine) {
  zv::testing::TempHome home;
  const auto f = home.path() / "app.log";
  EXPECT_FALSE(last_panic_line(f));
  ASSERT_TRUE(files::write_file(f, "a !!! PANIC: one\r\nb\nc !!! PANIC: two\r\nd\n"));
  EXPECT_EQ(last_panic_line(f), "c !!! PANIC: two");
  ASSERT_TRUE(files::write_file(f, "no\n"));
  EXPECT_FALSE(last_panic_line(f));
  // The byte 0xFF cannot occur in UTF-8, so the marker alone is not enough.
  ASSERT_TRUE(files::write_file(f, "\xFF !!! PANIC"));
  EXPECT_FALSE(last_panic_line(f));  // not UTF-8
}

TEST(ErrorReports, BodyKeysInOrder) {
  const auto body = json::parse_json(error_report_body("hw", build::version, "e", "t")).value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.get_ref<const json::Object&>()) keys.push_back(k);
  // This order is not alphabetical, so an object that sorted its keys would fail.
  EXPECT_EQ(keys, (std::vector<std::string>{"hwid", "version", "os", "dev", "session", "error_text", "log_tail"}));
}

}  // namespace
}  // namespace zv
