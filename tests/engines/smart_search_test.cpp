/*
 * Covers a smart search from the inside out: the strict number parser, the splitting of hit lines
 * into name, score and note, and whole calls against a FakeService. The calls take their device
 * key and service address from a QueryExpansion, which is why Rig builds one although no query is
 * expanded. Rig replies with status 500, so the successful calls also show that the body decides
 * the outcome.
 */
#include "engines/smart_search.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/http.h"
#include "tests/support/fake_service.h"

namespace zv::engines {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::Reply;

TEST(SmartSearch, NumbersParseOnlyAsWritten) {
  // The whole text must be a number: white space, hex, a comma or a second sign gives nothing. Too
  // large a value is not an error, so 1e400 becomes infinity.
  const std::vector<std::pair<std::string, std::optional<double>>> cases{
      {"0.75", 0.75}, {"-2", -2.0},      {"+3.5", 3.5},        {"1e3", 1000.0},  {"1.", 1.0},
      {".5", 0.5},    {"2E-2", 0.02},    {" 1", std::nullopt}, {"1 ", std::nullopt}, {"", std::nullopt},
      {".", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
      {"abc", std::nullopt}, {"1,5", std::nullopt}, {"++1", std::nullopt}, {"nan(1)", std::nullopt},
      {"1e400", INFINITY}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_strict_float(text), expected) << text;
  for (const char* word : {"inf", "-INF", "Infinity", "+infinity"}) EXPECT_TRUE(std::isinf(*parse_strict_float(word))) << word;
  // NaN is unequal to itself, so these words cannot go in the table above, which compares with
  // EXPECT_EQ.
  for (const char* word : {"nan", "NaN", "-nan"}) EXPECT_TRUE(std::isnan(*parse_strict_float(word))) << word;
}

TEST(SmartSearch, HitLinesBecomeTriples) {
  // Eight lines give six triples, as the empty line and the one without a name are dropped. A
  // missing or unreadable score becomes 0.0, a missing note an empty text, and a fourth field is
  // cut off. Infinity is written as null because JSON has no number for it.
  const std::vector<std::string> lines{"calm.mp3\t0.9\tdeep pick", "word", "", "\t0.5\tno name", "x.mp3\tfast\tnote",
                                       "four.mp3\t1\tthree\tfour", "inf.mp3\tinf", "two.mp3\t2"};
  EXPECT_EQ(json::to_json_text(parse_smart_search_hits(lines)),
            R"([["calm.mp3",0.9,"deep pick"],["word",0.0,""],["x.mp3",0.0,"note"],["four.mp3",1.0,"three"],)"
            R"(["inf.mp3",null,""],["two.mp3",2.0,""]])");
}

struct Rig {
  FakeService service;
  // Already 32 lower-case hex digits, so it appears unchanged as d in the requests.
  std::string device = "ffeeddccbbaa99887766554433221100";
  QueryExpansion source{QueryExpansion::Options{.device_id = [this] { return device; },
                                                .service_base_url = [this] { return service.base_url(); }}};
  void answer(std::string body, std::chrono::milliseconds delay = 0ms) {
    service.on("POST", "/api_autoedit_search.php", Reply{.status = 500, .body = std::move(body), .delay = delay});
  }
};

TEST(SmartSearch, TheRequestAlwaysHoldsAllSixKeys) {
  Rig rig;
  rig.answer("OK\r\nrain.mp3\t0.5\r\n");
  const auto hits = music_smart_search(rig.source, SmartSearchRequest{.mode = "text", .q = "дождь", .deep = true});
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(json::to_json_text(*hits), R"([["rain.mp3",0.5,""]])");
  EXPECT_EQ(rig.service.last_request()->body,
            R"({"mode":"text","d":"ffeeddccbbaa99887766554433221100","v":"1.0.39","q":"дождь","deep":1,"file":""})");
  // Fields left unset are still sent, as empty texts, and deep goes out as the number 0 or 1 and
  // not as a boolean.
  ASSERT_TRUE(music_smart_search(rig.source, SmartSearchRequest{.mode = "similar", .file = "a.mp3"}));
  EXPECT_EQ(rig.service.last_request()->body,
            R"({"mode":"similar","d":"ffeeddccbbaa99887766554433221100","v":"1.0.39","q":"","deep":0,"file":"a.mp3"})");
}

TEST(SmartSearch, FirstLinesDecideTheOutcome) {
  struct Case {
    std::string body;
    bool ok;
    std::string expected;  // the hits' JSON or the error text
  };
  // Only the first line counts. "OK" alone is a success without hits, "ERR|" passes on whatever
  // follows the bar, and any other line is itself the error. That error may be empty, so callers
  // must test the result and not the text.
  const std::vector<Case> cases{{"OK", true, "[]"},
                                {"OK\n", true, "[]"},
                                {"ERR|нет доступа\nmore", false, "нет доступа"},
                                {"ERR|", false, ""},
                                {"ERR", false, "ERR"},
                                {"", false, ""},
                                {"<html>oops</html>\nOK", false, "<html>oops</html>"}};
  for (const Case& c : cases) {
    Rig rig;
    rig.answer(c.body);
    const auto hits = music_smart_search(rig.source, SmartSearchRequest{.mode = "text"});
    // This has to be an assertion: the next line reads the value or the error by c.ok, and must
    // not run when the result is of the other kind.
    ASSERT_EQ(static_cast<bool>(hits), c.ok) << c.body;
    EXPECT_EQ(c.ok ? json::to_json_text(*hits) : hits.error(), c.expected) << c.body;
  }
}

TEST(SmartSearch, NoDeviceKeyMeansNoRequestAndTheLimitIsATimeOut) {
  {
    Rig rig;
    // This id gives no key, so the call fails with "device" before anything is sent, although an
    // OK is waiting.
    rig.device = "fallback_id";
    rig.answer("OK");
    const auto hits = music_smart_search(rig.source, SmartSearchRequest{.mode = "text"});
    EXPECT_EQ(hits.error(), "device");
    EXPECT_EQ(rig.service.request_count(), 0u);
  }
  Rig rig;
  rig.answer("OK", 3000ms);
  // The limit of 300 ms is a tenth of the reply's delay. The error must be one that
  // is_timeout_error recognises, so that callers can tell it from other failures.
  const auto hits = music_smart_search(rig.source, SmartSearchRequest{.mode = "text"}, 300ms);
  ASSERT_FALSE(hits);
  EXPECT_TRUE(is_timeout_error(hits.error())) << hits.error();
}

}  // namespace
}  // namespace zv::engines
