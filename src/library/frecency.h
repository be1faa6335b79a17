#pragma once
// Usage order shared by the sound library and the effect library: recent, frequent items first.

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::library {

// One side of a usage comparison. `lower_name` is unicode_lower (sound_files.h) of the sort name, computed once
// by the caller so that a sort of many items does not map each name again per comparison.
struct FrecencyItem {
  double score = 0;
  std::uint64_t last_used = 0;  // s since 1970
  std::string_view lower_name;
};

// log1p(max(score, 0)) * exp(-age_days / decay); age_days = (now - last_used) / 86400 when
// last_used lies before now, else 0; decay = decay_days when above 0, else 14.
double frecency_weight(double score, std::uint64_t last_used, std::uint64_t now_s, double decay_days);

// <0 when a comes first, >0 when b comes first, 0 when equal: higher weight first; equal (or
// incomparable) weights put the larger last_used first, then the lower-cased names by bytes.
int frecency_cmp(const FrecencyItem& a, const FrecencyItem& b, std::uint64_t now_s, double decay_days);

// The same order over weights computed beforehand (a sort computes each item's weight once).
int frecency_cmp_weighted(double weight_a, std::uint64_t last_used_a, std::string_view lower_a,
                          double weight_b, std::uint64_t last_used_b, std::string_view lower_b);

// Bytewise comparison of two already lower-cased names (a shorter common prefix first).
inline int lower_name_cmp(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace zv::library
