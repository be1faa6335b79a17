/*
 * Checks that removing a family deletes its recorded font files, and what is left in the record
 * afterwards. A test creates fonts, writes installed.json, calls the remove command, then looks at
 * the disk and reads the record back. The record decides which files belong to a family, but a
 * recorded path is acted on only if it lies directly in the user's font folder. Files that cannot
 * be deleted yet move to "_pending" in the same record. The last test covers the key removal that
 * gives the record its order.
 */
#include "fonts/remove.h"

#include <gtest/gtest.h>

#include "fonts/commands.h"
#include "fonts/download.h"
#include "tests/fonts/fonts_fixture.h"
#include "tests/support/command_harness.h"

namespace zv::fonts::testing {
namespace {

using zv::testing::CommandHarness;

// An empty list gives a family without files, which is enough where only its place in the record
// matters.
json::Value family(const std::vector<fs::path>& paths) {
  json::Value files = json::Value::array();
  for (const auto& p : paths) files.push_back({{"path", p.string()}, {"reg", ""}});
  return {{"name", "N"}, {"at", 1}, {"files", files}};
}

class Remove : public FontsTest {
 protected:
  Remove() { register_fonts_commands(h_.d(), state_); }
  zv::testing::Answer remove(const std::string& id) { return h_.call("fonts_remove", json::Value{{"id", id}}); }
  void write_record(const json::Value& r) { write_bytes(fonts_folder() / "installed.json", json::to_json_text(r)); }
  json::Value record() const { return read_json(fonts_folder() / "installed.json"); }
  fs::path font(const std::string& name) {
    write_bytes(user_fonts() / name, "font");
    return user_fonts() / name;
  }

  zv::testing::ScratchDir elsewhere_{"zv-font-elsewhere"};
  CommandHarness h_;
};

TEST_F(Remove, DeletesTheFamilysFilesAndTheLastFamilyTakesItsPlace) {
  const auto a1 = font("A-Regular.ttf"), a2 = font("A-Bold.ttf");
  // This file is recorded but not created: a file that is already gone must not count as locked.
  const fs::path gone = user_fonts() / "A-Gone.ttf";
  write_record({{"a", family({a1, gone, a2})}, {"b", family({})}, {"c", family({})}});

  const auto first = remove("a");
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value, json::Value({{"ok", true}, {"locked", 0}, {"resolve_running", false}}));
  EXPECT_FALSE(fs::exists(a1));
  EXPECT_FALSE(fs::exists(a2));
  const auto r = record();
  std::vector<std::string> keys;
  // The keys are collected in record order, because the point is that "c", the last one, moved
  // into the place of "a".
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "b"}));
  EXPECT_NE(log_text().find("fonts: удалён a (занято файлов: 0)"), std::string::npos);

  // The first call took "a" out of the record, so the second finds no such family.
  const auto again = remove("a");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "not_mine");
}

TEST_F(Remove, OnlyFilesDirectlyInTheUserFontFolderAreEverDeleted) {
  const fs::path outside = elsewhere_.path() / "Outside.ttf";
  const fs::path nested = user_fonts() / "sub" / "Nested.ttf";
  write_bytes(outside, "x");
  write_bytes(nested, "x");
  // The text of this path starts with the user's font folder, but "sub/../.." leads to the folder
  // above it. Comparing only the start of the path would let it through. "sub" exists because of
  // the nested file, so the path does reach a real file.
  const fs::path sneaky = user_fonts() / "sub" / ".." / ".." / "Up.ttf";
  write_bytes(user_fonts().parent_path() / "Up.ttf", "x");
  write_record({{"a", family({outside, nested, sneaky, "relative.ttf"})}});
  const auto a = remove("a");
  ASSERT_TRUE(a.ok) << a.value;
  // A refused path is not a locked one: it is not counted and does not go to "_pending", so the
  // record ends up empty.
  EXPECT_EQ(a.value["locked"], 0);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(nested));
  EXPECT_TRUE(fs::exists(user_fonts().parent_path() / "Up.ttf"));
  EXPECT_EQ(record(), json::Value::object());
}

TEST_F(Remove, AFileInUseWaitsInPendingAfterTheEarlierOnes) {
  const auto held = font("A-Held.ttf"), free = font("A-Free.ttf");
  // The file stays undeletable while this object lives, so it must outlast the call and the
  // checks.
  Undeletable lock(held);
  if (!lock.ok()) GTEST_SKIP() << "cannot make a file undeletable here";
  write_record({{"_pending", {"/earlier.ttf"}}, {"a", family({held, free})}});
  const auto a = remove("a");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["locked"], 1);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(free));
  // The new path goes after the one already waiting, and the family's own entry is gone although
  // one of its files remains.
  EXPECT_EQ(record(), json::Value({{"_pending", {"/earlier.ttf", held.string()}}}));
  EXPECT_NE(log_text().find("fonts: удалён a (занято файлов: 1)"), std::string::npos);
}

TEST_F(Remove, AFileTwoFamiliesRecordSurvivesTheFirstRemoval) {
  const auto shared = font("Shared.ttf"), own = font("B-Own.ttf");
  // While "b" still records the shared file, removing "a" leaves it alone; removing "b" then takes
  // away its last owner and the file goes.
  write_record({{"a", family({shared})}, {"b", family({shared, own})}});
  ASSERT_TRUE(remove("a").ok);
  EXPECT_TRUE(fs::exists(shared));
  ASSERT_TRUE(remove("b").ok);
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_FALSE(fs::exists(own));
}

TEST(SwapRemove, TheLastKeyTakesTheRemovedPlace) {
  struct Case {
    const char* before;
    const char* key;
    const char* after;
  };
  // Taking "a" out of a, b, c moves c to the front: c, b. Taking "b" out moves c to second place:
  // a, c. Taking out the last key moves nothing.
  const Case cases[] = {{R"({"a":1,"b":2,"c":3})", "a", R"({"c":3,"b":2})"},
                        {R"({"a":1,"b":2,"c":3})", "b", R"({"a":1,"c":3})"},
                        {R"({"a":1,"b":2,"c":3})", "c", R"({"a":1,"b":2})"},
                        {R"({"a":1})", "a", R"({})"}};
  for (const auto& c : cases) {
    json::Value v = json::parse_json(c.before).value();
    json::Value removed;
    EXPECT_TRUE(swap_remove_key(v, c.key, &removed));
    // The texts are compared so that the order of the keys counts too.
    EXPECT_EQ(json::to_json_text(v), c.after) << c.before << " - " << c.key;
  }
  json::Value v = json::parse_json(R"({"a":1})").value();
  EXPECT_FALSE(swap_remove_key(v, "z"));
}

}  // namespace
}  // namespace zv::fonts::testing
