/*
 * Follows the font catalogue from its two sources, the built-in text and the catalog.json in the
 * fonts folder, to what the commands serve and what a refresh stores. FontsTest supplies the
 * built-in text, the clock and the HTTPS service, which a test sets before it calls a command.
 * Loops that serve a catalogue for each case use a new FontsState each time, so nothing loaded for
 * one case can answer for the next.
 */
#include "fonts/catalog.h"

#include <gtest/gtest.h>

#include "fonts/commands.h"
#include "tests/fonts/fonts_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::fonts::testing {
namespace {

using zv::testing::CommandHarness;

json::Value parse(std::string_view text) { return json::parse_json(text).value(); }

class Catalog : public FontsTest {
 protected:
  Catalog() { register_fonts_commands(h_.d(), state_); }

  // Writes the file directly, past the refresh and its checks, so bad copies can be stored too. A
  // failed assertion here leaves only this method and not the test.
  void store(std::string_view text) {
    fs::create_directories(fonts_folder());
    ASSERT_TRUE(files::write_file(fonts_folder() / "catalog.json", text));
  }
  // Uses EXPECT because the ASSERT macros return without a value, which a method with a result
  // does not allow.
  json::Value served() {
    auto a = h_.call("fonts_catalog");
    EXPECT_TRUE(a.ok) << a.value;
    return a.value;
  }
  json::Value refresh() {
    auto a = h_.call("fonts_catalog_refresh");
    EXPECT_TRUE(a.ok) << a.value;
    return a.value;
  }
  void script_catalog(Reply reply) { https_.on("GET", "/studio/fonts/catalog.json", std::move(reply)); }

  CommandHarness h_;
};

TEST_F(Catalog, AFreshFolderServesTheBuiltInCopyWithFromLast) {
  const json::Value v = served();
  // The keys are collected in document order, since the place of "from" is part of what is
  // checked.
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "tag_names", "occasions", "families", "from"}));
  EXPECT_EQ(v["from"], "builtin");
  EXPECT_EQ(v["families"][0]["id"], "a");
  EXPECT_EQ(served(), v) << "a repeated call serves the same";
}

TEST_F(Catalog, AnExistingFromKeepsItsPlace) {
  builtin_ = R"({"v":"2026-11-07","from":"x","families":[{"id":"a"}]})";
  const json::Value v = served();
  EXPECT_EQ(v.begin().value(), "2026-11-07");
  // The old value "x" is overwritten where it stands, so the key stays second and is not moved to
  // the end.
  EXPECT_EQ(std::next(v.begin()).key(), "from");
  EXPECT_EQ(v["from"], "builtin");
}

TEST_F(Catalog, TheServedTextIsTheBuiltInDocumentWithFromAddedLast) {
  struct Case {
    const char* builtin;
    const char* served;
  } cases[] = {
      {"{}", R"({"from":"builtin"})"},
      {" {\"v\" : \"1\",\n \"families\": [] }\n ", R"({"v":"1","families":[],"from":"builtin"})"},
      {R"({"v":"1","from":7,"x":{}})", R"({"v":"1","from":"builtin","x":{}})"},
  };
  for (const auto& c : cases) {
    FontsState fresh;
    fresh.env = state_.env;
    const std::string kept = c.builtin;
    // The lambda owns a copy of the text, so the view it returns stays valid as long as the lambda
    // kept in fresh.env does.
    fresh.env.builtin_text = [kept] { return std::string_view(kept); };
    // The served text is parsed and written again before it is compared, so this checks the
    // members and their order but not the spacing.
    EXPECT_EQ(json::to_json_text(json::parse_json(fonts_catalog_text(fresh)).value()), c.served) << c.builtin;
  }
}

TEST_F(Catalog, AStoredCopyIsServedOnlyWhenNewerWithFamiliesAndSafeIds) {
  struct Case {
    const char* stored;
    // One unsafe id such as "../x" rejects the whole copy and not just its family, and a capital
    // letter is unsafe too. A version given as a number is not newer than one given as text.
    const char* from;
  } cases[] = {
      {R"({"v":"2027-01-01","families":[{"id":"b","name":"B"}]})", "site"},
      {R"({"v":"2026-11-07","families":[{"id":"b"}]})", "builtin"},
      {R"({"v":"2027-01-01","families":[]})", "builtin"},
      {R"({"v":20270101,"families":[{"id":"b"}]})", "builtin"},
      {R"({"v":"2027-01-01","families":[{"id":"b"},{"id":"../x"}]})", "builtin"},
      {R"({"v":"2027-01-01","families":[{"id":"B"}]})", "builtin"},
      {R"([1])", "builtin"},
      {R"({"v":"2027-01-01","families":[{"id":"b"})", "builtin"},
  };
  for (const auto& c : cases) {
    FontsState fresh;
    fresh.env = state_.env;
    store(c.stored);
    CommandHarness h;
    register_fonts_commands(h.d(), fresh);
    const auto a = h.call("fonts_catalog");
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["from"], c.from) << c.stored;
    // Family "b" is only in the stored copy, so it must be found exactly when that copy is served.
    // The std::string makes this a comparison of texts and not of pointers.
    EXPECT_EQ(find_catalog_family(fresh, "b").has_value(), std::string(c.from) == "site") << c.stored;
  }
}

TEST(CatalogIsNewer, ComparesNumbersAndTextsOnlyAmongThemselves) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {R"({"v":"2027-01-01"})", R"({"v":"2026-11-07"})", true},
      {R"({"v":"2026-11-07"})", R"({"v":"2026-11-07"})", false},
      {R"({"v":"2026-11-07x"})", R"({"v":"2026-11-07"})", true},
      {R"({"v":2})", R"({"v":1.5})", true},
      {R"({"v":1})", R"({"v":1.0})", false},
      {R"({"v":5})", R"({"v":"1"})", false},
      {R"({"v":null})", R"({"v":null})", false},
      {R"({})", R"({"v":"1"})", false},
      {R"({"v":"1"})", R"({})", true},
      {R"({"v":"1"})", R"([])", true},
      {R"([])", R"({"v":"1"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog_is_newer(parse(c.a), parse(c.b)), c.newer) << c.a << " vs " << c.b;
}

TEST_F(Catalog, FindsAFamilyByItsExactIdOnly) {
  // Entries that are no object or have no text id are passed over without spoiling the search. Of
  // two families with the same id the first wins.
  builtin_ = R"({"v":"1","families":[7,{"id":3},{"name":"x"},{"id":"roboto","name":"Roboto"},{"id":"roboto","name":"Second"}]})";
  const auto found = find_catalog_family(state_, "roboto");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["name"], "Roboto");
  EXPECT_FALSE(find_catalog_family(state_, "Roboto"));
  EXPECT_FALSE(find_catalog_family(state_, "robot"));
}

TEST_F(Catalog, ABuiltInTextThatIsUnusableBecomesTheEmptyCatalogue) {
  // The first text is broken JSON and the second is valid but holds a slash in an id; both end as
  // the same empty catalogue with version 0.
  for (const char* text : {"{", R"({"v":"1","families":[{"id":"a/b"}]})"}) {
    FontsState fresh;
    fresh.env = state_.env;
    const std::string kept = text;
    fresh.env.builtin_text = [kept] { return std::string_view(kept); };
    EXPECT_EQ(*load_font_catalog(fresh), parse(R"({"v":0,"families":[]})")) << text;
  }
}

TEST(BuiltInCatalogue, IsTheGeneratedCompactDocumentWithSafeIdsAndFiles) {
  const std::string_view text = builtin_catalog_text();
  const auto parsed = json::parse_json(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(json::to_json_text(*parsed), text) << "compact, as generated";
  // The version and the number of tag names are fixed here and must be updated together with a
  // newly generated catalogue.
  EXPECT_EQ((*parsed)["v"], "2026-11-07");
  EXPECT_EQ((*parsed)["tag_names"].size(), 38u);
  // Without this the loop below would pass on an empty list and check nothing.
  ASSERT_FALSE((*parsed)["families"].empty());
  EXPECT_TRUE(catalog_ids_valid(*parsed));
  for (const auto& family : (*parsed)["families"]) {
    for (const auto& file : family["files"]) {
      EXPECT_TRUE(file["url"].get<std::string>().starts_with("https://")) << file;
      // A SHA-256 digest is 64 hex digits long. Only the length is checked, not the digits.
      EXPECT_EQ(file["sha256"].get<std::string>().size(), 64u);
    }
  }
}

TEST(CheckedMarker, ReadsDigitsWithAnOptionalPlusAndNothingElse) {
  // White space around the digits is allowed, but one bad character makes the whole text 0. So
  // does a number too large for 64 bits, which is not cut down to the maximum.
  struct Case {
    const char* text;
    std::uint64_t value;
  } cases[] = {{"abc", 0}, {" 123 \n", 123}, {"+5", 5}, {"", 0}, {"-5", 0}, {"12x", 0}, {"++5", 0},
               {"99999999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_checked_marker(c.text), c.value) << c.text;
}

TEST_F(Catalog, RefreshAsksAtMostEvery12Hours) {
  script_catalog(Reply{.status = 500});
  fs::create_directories(fonts_folder());
  // Twelve hours are 43200 seconds, so this marker is one second too young: nothing is sent and
  // the marker stays as it was. One second later the request goes out, and the marker moves on
  // even though the reply is a 500.
  ASSERT_TRUE(files::write_file(fonts_folder() / "catalog.checked", std::to_string(now_ - 43199)));
  EXPECT_EQ(refresh(), false);
  EXPECT_EQ(https_.request_count(), 0u);
  EXPECT_EQ(bytes_of(fonts_folder() / "catalog.checked"), std::to_string(now_ - 43199));

  now_ += 1;
  EXPECT_EQ(refresh(), false);
  EXPECT_EQ(https_.request_count(), 1u);
  EXPECT_EQ(bytes_of(fonts_folder() / "catalog.checked"), std::to_string(now_));
  const auto seen = https_.last_request();
  EXPECT_EQ(seen->header("user-agent"), "ZelvoStudio-Fonts");

  // A marker from the future counts as just now.
  ASSERT_TRUE(files::write_file(fonts_folder() / "catalog.checked", std::to_string(now_ + 100000)));
  EXPECT_EQ(refresh(), false);
  EXPECT_EQ(https_.request_count(), 1u);
}

TEST_F(Catalog, RefreshFailuresLeaveTheStoredCopyAndUpdateTheMarker) {
  const char* stored = R"({"v":"2027-01-01","families":[{"id":"b"}]})";
  // Each reply fails for its own reason. The one with status 500 has a good body, and "2026-12-31"
  // is refused for being older than the stored copy.
  const Reply replies[] = {
      {.status = 304},
      {.status = 500, .body = R"({"v":"2030-01-01","families":[{"id":"c"}]})"},
      {.body = R"([{"v":"2030-01-01"}])"},
      {.body = "not json"},
      {.body = R"({"v":"2030-01-01","families":[]})"},
      {.body = R"({"v":"2026-12-31","families":[{"id":"c"}]})"},
      {.body = R"({"v":"2030-01-01","families":[{"id":"../c"}]})"},
  };
  for (const auto& reply : replies) {
    store(stored);
    // Without this the marker written in the previous round would hold back the request, and the
    // remaining replies would pass untried.
    fs::remove(fonts_folder() / "catalog.checked");
    script_catalog(reply);
    EXPECT_EQ(refresh(), false) << reply.body;
    EXPECT_EQ(bytes_of(fonts_folder() / "catalog.json"), stored);
    EXPECT_EQ(bytes_of(fonts_folder() / "catalog.checked"), std::to_string(now_));
  }
  EXPECT_EQ(log_text().find("каталог с сайта"), std::string::npos);
}

TEST_F(Catalog, ANewerCatalogueIsStoredPrettyAndServedAtOnce) {
  // Serving once before the refresh makes sure the built-in copy is in use, so the later "site"
  // shows that a refresh replaces it without a restart.
  EXPECT_EQ(served()["from"], "builtin");
  script_catalog(Reply{.body = R"({"v":"2027-02-02","families":[{"id":"new","name":"N","extra":[1]}],"more":true})"});
  EXPECT_EQ(refresh(), true);
  // Stored with an indent of two spaces. Keys the program has no use for here, "extra" and "more",
  // are kept in their places.
  EXPECT_EQ(bytes_of(fonts_folder() / "catalog.json"),
            "{\n  \"v\": \"2027-02-02\",\n  \"families\": [\n    {\n      \"id\": \"new\",\n      \"name\": \"N\",\n"
            "      \"extra\": [\n        1\n      ]\n    }\n  ],\n  \"more\": true\n}");
  EXPECT_NE(log_text().find("fonts: каталог с сайта, v\"2027-02-02\""), std::string::npos) << log_text();
  const json::Value v = served();
  EXPECT_EQ(v["from"], "site");
  EXPECT_EQ(v["more"], true);
  EXPECT_TRUE(find_catalog_family(state_, "new"));
}

TEST_F(Catalog, ARefreshWhoseWriteFailsAnswersFalse) {
  script_catalog(Reply{.body = R"({"v":"2027-02-02","families":[{"id":"new"}]})"});
  // The folder makes the write fail after a good download. The newer catalogue is then not served
  // either, so what is in use never runs ahead of what is stored.
  fs::create_directories(fonts_folder() / "catalog.json");  // a folder where the file should go
  EXPECT_EQ(refresh(), false);
  EXPECT_EQ(served()["from"], "builtin");
}

}  // namespace
}  // namespace zv::fonts::testing
