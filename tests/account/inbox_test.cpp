/*
 * Checks the two inbox commands, inbox_fetch and inbox_read, against a fake service at a single
 * path. Both need a stored auth token before they will send a request, so tests that expect
 * traffic call sign_in first. Failures are folded into plain values: a fetch that goes wrong
 * yields an empty list, and a read that is not confirmed yields false. Most tests therefore
 * compare answer values rather than error texts.
 */
#include "account/inbox.h"

#include "tests/account/account_fixture.h"

namespace zv::account {
namespace {

using testing::args;
using testing::Reply;

class InboxTest : public AccountTest {
 protected:
  // Writes just the token into the config; a test that skips this call starts with no token at
  // all.
  void sign_in(const std::string& token = "T0K") {
    update_config([&](Config& c) { c.auth_token = token; });
  }
};

// Covers both forms of being signed out, an unset token and an empty one. Marking an empty id list
// returns true even then, since there is nothing to confirm, whereas [12] returns false. The
// service has an item ready, so a request that slipped out would show up in the list as well as in
// the count.
TEST_F(InboxTest, NothingIsAskedWithoutAnAccountToken) {
  service.on("POST", "/api_studio_inbox.php", Reply{.body = R"({"ok":true,"items":[{"id":1}]})"});
  EXPECT_EQ(h.call("inbox_fetch").value, json::Value::array());
  EXPECT_EQ(h.call("inbox_read", args(R"({"ids":[12]})")).value, false);
  update_config([](Config& c) { c.auth_token = ""; });
  EXPECT_EQ(h.call("inbox_fetch").value, json::Value::array());
  EXPECT_EQ(h.call("inbox_read", args(R"({"ids":[]})")).value, true);
  EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(InboxTest, TheListIsTheItemsOfAnAnswerWhoseOkIsTrue) {
  sign_in();
  const std::string items = R"([{"id":3,"text":"Вышла 1.0.40","at":"2026-11-02 10:00"},{"id":"x"}])";
  struct Case {
    int status;
    std::string body;
    std::string listed;
  };
  // Any reply must pass three checks to be listed: a good status (201 is accepted, 500 is not), ok
  // as a boolean true (neither "true" nor 1 will do), and items as an array. The items themselves
  // are not validated: {"id":"x"} comes through unchanged.
  const std::vector<Case> cases = {
      {200, R"({"ok":true,"items":)" + items + "}", items},
      {201, R"({"items":)" + items + R"(,"ok":true})", items},
      {200, R"({"ok":true})", "[]"},
      {200, R"({"ok":true,"items":{"3":{"id":3}}})", "[]"},
      {200, R"({"ok":"true","items":)" + items + "}", "[]"},
      {200, R"({"ok":1,"items":)" + items + "}", "[]"},
      {200, R"({"items":)" + items + "}", "[]"},
      {500, R"({"ok":true,"items":)" + items + "}", "[]"},
      {200, R"([{"ok":true}])", "[]"},
      {200, "<html>maintenance</html>", "[]"},
  };
  for (const auto& c : cases) {
    service.on("POST", "/api_studio_inbox.php", Reply{.status = c.status, .body = c.body});
    const auto answer = h.call("inbox_fetch");
    // Even a 500 or an HTML page counts as a successful command with an empty list, so the caller
    // has no error to handle here.
    EXPECT_TRUE(answer.ok) << c.body;
    EXPECT_EQ(json::to_json_text(answer.value), c.listed) << c.status << " " << c.body;
  }
}

TEST_F(InboxTest, RequestsAreJsonWithTheTokenLastAndNoUserAgent) {
  sign_in("T0K");
  service.on("POST", "/api_studio_inbox.php", Reply{.body = R"({"ok":true,"items":[]})"});
  ASSERT_TRUE(h.call("inbox_fetch").ok);
  EXPECT_EQ(h.call("inbox_read", args(R"({"ids":[12,7]})")).value, true);
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The bodies are compared as raw text, so key order and spacing matter: action first, then ids
  // where present, and the token last.
  EXPECT_EQ(seen[0].body, R"({"action":"list","token":"T0K"})");
  EXPECT_EQ(seen[1].body, R"({"action":"read","ids":[12,7],"token":"T0K"})");
  for (const auto& r : seen) {
    EXPECT_EQ(r.path, "/api_studio_inbox.php");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_FALSE(r.header("user-agent")) << "no user-agent header at all";
  }
}

TEST_F(InboxTest, MarkingReadIsTrueOnlyWhenTheServiceConfirms) {
  sign_in();
  struct Case {
    int status;
    std::string body;
    bool confirmed;
  };
  // The confirmation follows the same rule as the list: a good status together with a boolean
  // true. A 500 whose body says ok is still false, and so is a plain "OK" that is not JSON.
  const std::vector<Case> cases = {
      {200, R"({"ok":true})", true},
      {200, R"({"ok":false})", false},
      {200, R"({"ok":"true"})", false},
      {500, R"({"ok":true})", false},
      {200, "OK", false},
  };
  for (const auto& c : cases) {
    service.on("POST", "/api_studio_inbox.php", Reply{.status = c.status, .body = c.body});
    EXPECT_EQ(h.call("inbox_read", args(R"({"ids":[5]})")).value, c.confirmed) << c.status << " " << c.body;
  }
  home.set_env("ZV_SERVICE_URL", "http://127.0.0.1:1");
  EXPECT_EQ(h.call("inbox_read", args(R"({"ids":[5]})")).value, false);
  EXPECT_EQ(h.call("inbox_fetch").value, json::Value::array());
  // A fractional id is neither rounded nor reported as false; the argument check answers with its
  // own text, naming the argument and the command.
  EXPECT_EQ(h.call("inbox_read", args(R"({"ids":[1.5]})")).value,
            "invalid args `ids` for command `inbox_read`: invalid type: floating point `1.5`, expected i64");
}

}  // namespace
}  // namespace zv::account
