/*
 * Ranks items by a usage weight that fades with age; the item form computes both weights and hands
 * them to the weighted form, so the two share one order.
 */
#include "library/frecency.h"

#include <algorithm>
#include <cmath>

namespace zv::library {

double frecency_weight(double score, std::uint64_t last_used, std::uint64_t now_s, double decay_days) {
  const double decay = decay_days > 0 ? decay_days : 14.0;
  // The subtraction is unsigned: a last_used after now_s would wrap to a huge age, so it counts as
  // age 0.
  const double age_days = last_used < now_s ? static_cast<double>(now_s - last_used) / 86400.0 : 0.0;
  // Score 1 at an age of 14 days with decay 14 gives 0.693 * 0.368, about 0.255.
  return std::log1p(std::max(score, 0.0)) * std::exp(-age_days / decay);
}

int frecency_cmp(const FrecencyItem& a, const FrecencyItem& b, std::uint64_t now_s, double decay_days) {
  return frecency_cmp_weighted(frecency_weight(a.score, a.last_used, now_s, decay_days), a.last_used,
                               a.lower_name, frecency_weight(b.score, b.last_used, now_s, decay_days),
                               b.last_used, b.lower_name);
}

int frecency_cmp_weighted(double weight_a, std::uint64_t last_used_a, std::string_view lower_a,
                          double weight_b, std::uint64_t last_used_b, std::string_view lower_b) {
  // A NaN weight (a NaN score) compares neither way and falls through to the ties.
  if (weight_a > weight_b) return -1;
  if (weight_a < weight_b) return 1;
  if (last_used_a != last_used_b) return last_used_a > last_used_b ? -1 : 1;
  return lower_name_cmp(lower_a, lower_b);
}

}  // namespace zv::library
