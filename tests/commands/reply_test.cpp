/*
 * Checks how the reply builders come out as JSON text, including null for absent or non-finite
 * values, the order of keys, and a member left out when empty.
 */
#include "commands/reply.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zv::commands {
namespace {

// Comparing text and not values brings key order and number format into the check.
std::string text(const json::Value& v) { return json::to_json_text(v); }

TEST(Reply, FormsAndKeyOrders) {
  EXPECT_EQ(text(reply::opt_text(std::nullopt)), "null");
  // An empty text is an answer of its own and must not turn into null.
  EXPECT_EQ(text(reply::opt_text(std::string())), "\"\"");
  EXPECT_EQ(text(reply::f32(0.5f)), "0.5");
  EXPECT_EQ(text(reply::f32(std::numeric_limits<float>::infinity())), "null");
  EXPECT_EQ(text(reply::f64(std::nan(""))), "null");
  EXPECT_EQ(text(reply::opt_u64(std::nullopt)), "null");
  EXPECT_EQ(text(reply::work_area(-1920, 0, 1920, 1080)), "[-1920,0,1920,1080]");
  EXPECT_EQ(text(reply::opt_cursor(std::nullopt)), "null");
  // Each half is converted by itself: the NaN becomes null and 12.5 stays.
  EXPECT_EQ(text(reply::opt_cursor(std::pair{12.5, std::nan("")})), "[12.5,null]");
  EXPECT_EQ(text(reply::hotkey_failures({{2, ""}, {1, "занято"}})), R"([[2,""],[1,"занято"]])");
  EXPECT_EQ(text(reply::trim_status({"a"}, {}, "/t", 10)), R"({"folders":["a"],"off":[],"dir":"/t","bytes":10})");
  EXPECT_EQ(text(reply::cloud_switch(true, 3)), R"({"enabled":true,"count":3})");
}

TEST(Reply, SfxMetadataLeavesEmptyCoversOut) {
  SfxMetadata m;
  m.folders.push_back({"Любимое", "#f00", "⭐", ""});
  m.tags.push_back({"t", "#000", "", "ic:star:#112233"});
  // Only an empty cover is left out; the empty icon of `t` is still written as `""`.
  EXPECT_EQ(text(reply::sfx_metadata(m)),
            R"({"folders":[{"name":"Любимое","color":"#f00","icon":"⭐"}],)"
            R"("tags":[{"name":"t","color":"#000","icon":"","cover":"ic:star:#112233"}],)"
            R"("folder_associations":{},"tag_associations":{},"kind_hidden":[],"kind_overrides":{},"disk_covers":{}})");
}

}  // namespace
}  // namespace zv::commands
