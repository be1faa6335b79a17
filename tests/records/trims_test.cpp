/*
 * Pins how trim records are read from and written to JSON: which fields may be missing, which are
 * dropped on writing, and what the errors say. Stored records go through rec::from_text and
 * rec::to_text, while trim_to_json produces a shorter form without size and mtime.
 */
#include <gtest/gtest.h>

#include "records/trims.h"

namespace zv {
namespace {

TEST(Trims, EntryDefaultsAndNullOrMissingCopy) {
  auto db = rec::from_text<TrimDb>(
      R"({"items":{"a":{"size":10,"mtime":20,"out":null},"b":{"size":1,"mtime":2}}})");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->items.at("a"), (TrimEntry{10, 20, std::nullopt, 0, 0, 0, false}));
  EXPECT_EQ(db->items.at("b"), (TrimEntry{1, 2, std::nullopt, 0, 0, 0, false}));
  // An unset out and a false err are left out, yet zero lengths are written.
  EXPECT_EQ(rec::to_text(db->items.at("b")),
            R"({"size":1,"mtime":2,"lead":0.0,"tail":0.0,"dur":0.0})");
  EXPECT_EQ(rec::to_text(TrimEntry{3, 4, "/t/a.wav", 0.5, 0.25, 1.0, true}),
            R"({"size":3,"mtime":4,"out":"/t/a.wav","lead":0.5,"tail":0.25,"dur":1.0,"err":true})");
  // Column 11 is the closing brace, the first point where size is known to be lacking.
  EXPECT_EQ(rec::from_text<TrimEntry>(R"({"mtime":2})").error(), "missing field `size` at line 1 column 11");
  EXPECT_TRUE(rec::from_text<TrimEntry>("[1,2]"));
  // The array form fills fields by position. Column 23 is the eighth value, one more than the
  // record has fields.
  EXPECT_EQ(rec::from_text<TrimEntry>("[1,2,null,0,0,0,false,1]").error(),
            "trailing characters at line 1 column 23");
}

TEST(Trims, EmptyDbWritesAllFourKeys) {
  auto db = rec::from_text<TrimDb>("{}");
  ASSERT_TRUE(db);
  EXPECT_EQ(rec::to_text(*db), R"({"folders":[],"items":{},"files":[],"off":[]})");
}

TEST(Trims, RoundTrip) {
  TrimDb db;
  db.folders = {"c:\\sfx"};
  db.items["c:\\sfx\\a.wav"] = TrimEntry{100, 1700000000, "/tmp/a_trim.wav", 0.25, 0.5, 3.75, false};
  db.files = {"x"};
  db.off = {"y"};
  auto back = rec::from_text<TrimDb>(rec::to_text(db));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, db);
}

TEST(Trims, InfoForPages) {
  EXPECT_EQ(json::to_json_text(trim_to_json(TrimInfo{std::nullopt, 0.1, 0.2, 1.5})),
            R"({"lead":0.1,"tail":0.2,"dur":1.5})");
  EXPECT_EQ(json::to_json_text(trim_to_json(TrimInfo{"/t/a.wav", 0, 0, 2})),
            R"({"path":"/t/a.wav","lead":0.0,"tail":0.0,"dur":2.0})");
}

}  // namespace
}  // namespace zv
