#include "library/frecency.h"

#include <algorithm>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zv {

std::string unicode_lower(std::string_view utf8) {
  // Most names are ASCII; map those without a round trip through UTF-16.
  bool ascii = true;
  for (const char ch : utf8) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(utf8);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

double frecency_weight(double score, std::uint64_t last_used, std::uint64_t now_s, double decay_days) {
  const double decay = decay_days > 0 ? decay_days : 14.0;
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

}  // namespace zv
