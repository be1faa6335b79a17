/*
 * Checks the normalising of queries directly and the rest of QueryExpansion through a Rig, whose
 * FakeService answers one POST path. Tests script a reply first, then call expand and look at both
 * the JSON and the number of requests. The count matters because an empty result can mean that
 * nothing was asked, that the answer was unusable or that it came too late.
 */
#include "engines/query_expansion.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_service.h"

namespace zv::engines {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::Reply;

// The device id is 34 hex digits in mixed case. What is sent is kKey, its first 32 digits in lower
// case.
constexpr const char* kDevice = "0123456789abcdef0123456789ABCDEF99";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// The options' lambdas capture this, so a Rig must stay where it was built, and a change to device
// takes effect at the next call. The service is declared before the expansion that reads its
// address.
struct Rig {
  FakeService service;
  std::string device = kDevice;
  QueryExpansion expansion{QueryExpansion::Options{
      .device_id = [this] { return device; },
      .service_base_url = [this] { return service.base_url(); },
      .headers_timeout = 400ms,
      .body_timeout = 400ms,
  }};
  void answer(std::string body, int status = 200) {
    service.on("POST", "/api_studio_sfxq.php", Reply{.status = status, .body = std::move(body), .content_type = "text/plain"});
  }
};

TEST(QueryExpansion, QueriesAreTrimmedLowerCasedAndYoIsYe) {
  EXPECT_EQ(normalize_sfx_query(" Взрыв Ёлки "), "взрыв елки");
  // Trimming follows Unicode white space and not just ASCII: U+3000 in front and U+00A0 at the end
  // both go.
  EXPECT_EQ(normalize_sfx_query("\u3000ЁЖИК\u00a0"), "ежик");
  EXPECT_EQ(normalize_sfx_query("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(normalize_sfx_query(" \t "), "");
}

TEST(QueryExpansion, TheFirstSearchPostsTheNormalisedQueryOnceAndRepeatsUseTheTable) {
  Rig rig;
  // Items are split at the bars and trimmed, and empty ones are dropped, so four pieces leave two.
  // The line with the unknown name JUNK is ignored.
  rig.answer("OK\nEN\t explosion | | fir tree |\nNEG\tmusic\nLEN\tshort\nKIND\timpact\nJUNK\tx\n");
  const std::optional<json::Value> first = rig.expansion.expand(" Взрыв Ёлки ", false);
  ASSERT_TRUE(first);
  EXPECT_EQ(json::to_json_text(*first),
            R"({"en":["explosion","fir tree"],"neg":["music"],"len":"short","kind":"impact"})");
  ASSERT_EQ(rig.service.request_count(), 1u);
  const auto request = *rig.service.last_request();
  EXPECT_EQ(request.body, std::string(R"({"q":"взрыв елки","d":")") + kKey + R"(","v":"1.0.39"})");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_FALSE(request.header("user-agent"));

  // This spelling normalises to the same key as the first query, so the stored answer serves it in
  // either mode and the request count stays at 1.
  for (bool fast : {true, false}) {
    const auto again = rig.expansion.expand("ВЗРЫВ ЕЛКИ", fast);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
  }
  EXPECT_EQ(rig.service.request_count(), 1u);
}

TEST(QueryExpansion, SomeQueriesAndDevicesMakeNoRequest) {
  struct Case {
    const char* what;
    std::string query;
    bool fast;
    std::string device;
  };
  const std::string long_query(121, 'a');
  // The limit is 120 characters, so 121 is the first length refused. The last device id has 31 hex
  // digits before its X, one too few for a key.
  const std::vector<Case> cases{
      {"121 characters", long_query, false, kDevice},
      {"only white space", " \u2003 ", false, kDevice},
      {"fast and unknown", "rain", true, kDevice},
      {"the fallback device", "rain", false, "fallback_id"},
      {"fewer than 32 hex digits", "rain", false, "0123456789abcdef0123456789abcdeX"},
  };
  for (const Case& c : cases) {
    Rig rig;
    // A usable answer is ready, so an empty result can only come from the query or the device
    // being turned down.
    rig.answer("OK\nEN\tx");
    rig.device = c.device;
    EXPECT_FALSE(rig.expansion.expand(c.query, c.fast)) << c.what;
    EXPECT_EQ(rig.service.request_count(), 0u) << c.what;
  }
  Rig rig;
  rig.answer("OK\nEN\tx");
  // 120 Cyrillic letters are 240 bytes and still allowed.
  std::string cyrillic;
  for (int i = 0; i < 120; ++i) cyrillic += "ж";
  EXPECT_TRUE(rig.expansion.expand(cyrillic, false));
  EXPECT_EQ(rig.service.request_count(), 1u);
}

TEST(QueryExpansion, AnswersWithoutAnOkLineOrEnItemsStoreNothing) {
  // The first line must be exactly "OK": lower case or a space on either side spoils it. NEG, LEN
  // and KIND without EN are not enough, and an EN line holding only bars has no items.
  const std::vector<std::string> bodies{"OK", "", "ok\nEN\tx", " OK\nEN\tx", "OK \nEN\tx",
                                        "OK\nNEG\ta\nLEN\tshort\nKIND\tk", "OK\nEN\t | ", "ERR|no\nEN\tx"};
  for (const auto& body : bodies) {
    Rig rig;
    rig.answer(body);
    EXPECT_FALSE(rig.expansion.expand("rain", false)) << body;
    EXPECT_FALSE(rig.expansion.expand("rain", false)) << body;
    EXPECT_EQ(rig.service.request_count(), 2u) << body;  // asked again: nothing was kept
  }
}

TEST(QueryExpansion, LineEndingsStatusAndDefaults) {
  struct Case {
    std::string body;
    int status;
    const char* expected;
  };
  // Status 500 does not matter when the body is good. A second EN line replaces the first, LEN
  // keeps its spaces, and missing fields become an empty list, "any" or an empty text. An EN
  // without its tab gives no items, hence no result.
  const std::vector<Case> cases{
      {"OK\r\nEN\ta|b\r\nKIND\tx\r\n", 200, R"({"en":["a","b"],"neg":[],"len":"any","kind":"x"})"},
      {"OK\nEN\tfirst\nEN\tsecond\nLEN\t long \n", 500, R"({"en":["second"],"neg":[],"len":" long ","kind":""})"},
      {"OK\nEN", 200, nullptr},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.answer(c.body, c.status);
    const auto got = rig.expansion.expand("rain", false);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got) << c.body;
    } else {
      ASSERT_TRUE(got) << c.body;
      EXPECT_EQ(json::to_json_text(*got), c.expected);
    }
  }
}

TEST(QueryExpansion, TheBodyIsDecodedByItsCharset) {
  Rig rig;
  // "дождь" in windows-1251.
  rig.service.on("POST", "/api_studio_sfxq.php",
                 Reply{.body = "OK\nEN\t\xe4\xee\xe6\xe4\xfc", .content_type = "text/plain; charset=windows-1251"});
  // These bytes are not valid UTF-8, so the right word can only come out if the charset parameter
  // is obeyed.
  const auto got = rig.expansion.expand("rain", false);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["en"][0], "дождь");
}

TEST(QueryExpansion, ASlowServiceLeavesTheSearchWithoutExpansion) {
  {
    Rig rig;
    // The delay of 2000 ms is far above the 400 ms limit for headers. The bound of 1900 ms leaves
    // room for a slow machine and still proves that the reply was not awaited.
    rig.service.on("POST", "/api_studio_sfxq.php", Reply{.body = "OK\nEN\tx", .delay = 2000ms});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.expansion.expand("rain", false));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1900ms);
  }
  {
    Rig rig;
    // Here the stall comes after the body, so the wait for headers is over and the body limit has
    // to end the call. Text that has already arrived is not used.
    rig.service.on("POST", "/api_studio_sfxq.php",
                   Reply{.body = "OK\nEN\tx", .delivery = testing::BodyDelivery::stall_after_body,
                         .announced_bytes = 0});
    EXPECT_FALSE(rig.expansion.expand("rain", false));
  }
}

}  // namespace
}  // namespace zv::engines
