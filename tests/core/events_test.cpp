/*
 * Checks that events reach a sink only while one is installed, and that emit_all records an empty
 * target where emit_to records a name.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include "tests/support/fake_events.h"

namespace zv {
namespace {

TEST(Events, GoToTheInstalledSinkOnly) {
  emit_all("lost", nullptr);  // no sink yet: dropped
  {
    zv::testing::ScopedFakeEvents events;
    emit_all("footage-state", json::Value::object({{"running", true}}));
    emit_to("quick", "quick-open", nullptr);
    const auto all = events->events();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].target, "");
    EXPECT_EQ(all[0].event, "footage-state");
    EXPECT_EQ(json::to_json_text(all[0].payload), R"({"running":true})");
    EXPECT_EQ(all[1].target, "quick");
    // The event sent before the sink existed must not be kept and delivered later.
    EXPECT_TRUE(events->named("lost").empty());
  }
  EXPECT_FALSE(has_event_sink());
}

}  // namespace
}  // namespace zv
