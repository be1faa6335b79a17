/*
 * Pins how answers from the music service become either a JSON value or a job error, and what is
 * sent with a request. map_service_reply is tested alone on pairs of status and body.
 * music_service_call then talks to a local test service, or to an address where none is expected
 * to answer.
 */
#include "music/service_client.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "tests/music/music_fixture.h"

namespace zv::music {
namespace {

using testing::MusicFixture;

TEST(MusicService, RepliesMapToTheReplyOrAJobError) {
  struct Case {
    long status;
    std::string body;
    std::string code;  // empty: success
    std::string text;
  };
  // A body with ok set to true succeeds even with status 500, but 401 wins over it. ok has to be a
  // boolean, so 1 is not enough. The code is the part of the error before the first bar, while
  // text keeps the whole; a 404 whose body has no error text gives no_server.
  const Case cases[] = {
      {500, R"({"ok": true, "x": 1})", "", ""},
      {200, R"({"ok": 1})", "server", "server"},
      {200, R"({"ok": false, "error": "limit|Лимит исчерпан | сегодня"})", "limit", "limit|Лимит исчерпан | сегодня"},
      {200, R"({"ok": false, "error": "plain"})", "plain", "plain"},
      {404, "<html>nope</html>", "no_server", "no_server"},
      {404, R"({"error": 5})", "no_server", "no_server"},
      {502, "", "server", "server"},
      {401, R"({"ok": true})", "no_account", ""},
  };
  for (const auto& c : cases) {
    const auto got = map_service_reply(c.status, c.body);
    if (c.code.empty()) {
      ASSERT_TRUE(std::holds_alternative<json::Value>(got)) << c.body;
      EXPECT_EQ(std::get<json::Value>(got)["x"], 1);
    } else {
      ASSERT_TRUE(std::holds_alternative<subs::JobError>(got)) << c.body;
      EXPECT_EQ(std::get<subs::JobError>(got), subs::job_error(c.code, c.text)) << c.body;
    }
  }
}

TEST(MusicService, PostsTheRequestWithTokenAndVersionInPlace) {
  MusicFixture f;
  f.reply_with({{"ok", true}, {"sections", json::Value::array()}});
  // The old token sits between two other keys to show that it is replaced where it stands, while
  // the new key v goes to the end.
  json::Value request = {{"a", 1}, {"token", "old"}, {"b", 2}};
  const auto got = music_service_call(f.state, request);
  ASSERT_TRUE(std::holds_alternative<json::Value>(got));
  const auto sent = f.service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("user-agent"), "ZelvoApp/1.0");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].body, std::string(R"({"a":1,"token":"tok-123","b":2,"v":")") + build::version + "\"}");
}

TEST(MusicService, NoServiceIsANetError) {
  MusicFixture f;
  f.state.service_url = [] { return std::string("http://127.0.0.1:9"); };
  const auto got = music_service_call(f.state, json::Value::object());
  ASSERT_TRUE(std::holds_alternative<subs::JobError>(got));
  EXPECT_EQ(std::get<subs::JobError>(got).code, "net");
  EXPECT_FALSE(std::get<subs::JobError>(got).text.empty());
}

}  // namespace
}  // namespace zv::music
