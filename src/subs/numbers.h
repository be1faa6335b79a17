#pragma once
// Decimal numbers as the engine writes them.

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace zv::subs {

// The whole text as a decimal number ("inf" and "NaN" too, an optional leading sign); a value
// beyond the range of a double is infinite, one below it 0. None when the text is no number.
inline std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace zv::subs
