/*
 * Ranks items by use: the logarithm of the score, faded exponentially with age. The comparison
 * puts the heavier item first, then the more recently used, then goes by name.
 */
#include "library/frecency.h"

#include <algorithm>
#include <cmath>

namespace zv::library {

double frecency_weight(double score, std::uint64_t last_used, std::uint64_t now_s, double decay_days) {
  const double decay = decay_days > 0 ? decay_days : 14.0;
  // A last use in the future counts as age zero; the unsigned subtraction would otherwise wrap to
  // a huge age.
  const double age_days = last_used < now_s ? static_cast<double>(now_s - last_used) / 86400.0 : 0.0;
  return std::log1p(std::max(score, 0.0)) * std::exp(-age_days / decay);
}

int frecency_cmp(const FrecencyItem& a, const FrecencyItem& b, std::uint64_t now_s, double decay_days) {
  const double wa = frecency_weight(a.score, a.last_used, now_s, decay_days);
  const double wb = frecency_weight(b.score, b.last_used, now_s, decay_days);
  // A NaN weight (a NaN score) compares neither way and falls through to the ties.
  if (wa > wb) return -1;
  if (wa < wb) return 1;
  if (a.last_used != b.last_used) return a.last_used > b.last_used ? -1 : 1;
  return lower_name_cmp(a.lower_name, b.lower_name);
}

}  // namespace zv::library
