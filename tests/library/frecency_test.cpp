#include "library/frecency.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zv::library {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint64_t kDay = 86'400;

TEST(Frecency, RecentBeatsFrequentLongAgo) {
  const FrecencyItem today{5, kNow - 3600, "a"};
  const FrecencyItem year_ago{50, kNow - 365 * kDay, "b"};
  EXPECT_LT(frecency_cmp(today, year_ago, kNow, 14), 0);
  EXPECT_GT(frecency_cmp(year_ago, today, kNow, 14), 0);
  // With a decay far longer than a year the frequent one wins again.
  EXPECT_GT(frecency_cmp(today, year_ago, kNow, 100'000), 0);
}

TEST(Frecency, Weights) {
  EXPECT_DOUBLE_EQ(frecency_weight(4, kNow, kNow, 14), std::log1p(4.0));
  EXPECT_DOUBLE_EQ(frecency_weight(4, kNow + 10 * kDay, kNow, 14), std::log1p(4.0));  // future: age 0
  EXPECT_DOUBLE_EQ(frecency_weight(4, kNow - 14 * kDay, kNow, 0), std::log1p(4.0) * std::exp(-1.0));
  EXPECT_DOUBLE_EQ(frecency_weight(4, kNow - 14 * kDay, kNow, -3), std::log1p(4.0) * std::exp(-1.0));
  EXPECT_DOUBLE_EQ(frecency_weight(4, kNow - 7 * kDay, kNow, 7), std::log1p(4.0) * std::exp(-1.0));
  EXPECT_DOUBLE_EQ(frecency_weight(-5, kNow, kNow, 14), 0.0);
}

TEST(Frecency, Ties) {
  struct Case {
    FrecencyItem a, b;
    int want;
  } cases[] = {
      {{0, 10, "b"}, {0, 20, "a"}, 1},           // equal weight 0: the later use first
      {{0, 20, "b"}, {0, 20, "a"}, 1},           // then the names
      {{0, 20, "al"}, {0, 20, "alpha"}, -1},     // a shorter common prefix first
      {{0, 20, "x"}, {0, 20, "x"}, 0},
      {{NAN, 30, "z"}, {3, 20, "a"}, -1},        // weights that do not compare: later use first
      {{-1, 5, "b"}, {0, 5, "a"}, 1},            // a negative score weighs 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frecency_cmp(c.a, c.b, kNow, 14), c.want) << c.a.lower_name << " " << c.b.lower_name;
  }
}

}  // namespace
}  // namespace zv::library
