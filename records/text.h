#pragma once
// Small text helpers shared across the program.

#include <string>
#include <string_view>

namespace zv {

// Without ASCII white space (space, tab, CR, LF, FF, VT) at either end.
inline std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The first `max_characters` characters (not bytes) of a UTF-8 text.
inline std::string first_characters(std::string_view utf8, std::size_t max_characters) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (characters == max_characters) return std::string(utf8.substr(0, i));
      ++characters;
    }
  }
  return std::string(utf8);
}

}  // namespace zv
