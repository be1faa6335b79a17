#pragma once
// A focused reader of http and https links by the WHATWG URL rules: it says whether a link parses
// and gives its host as a browser would (lower case, international names in their ASCII form,
// IPv4 numbers in dotted form). Paths, queries and fragments never make a link fail, as in a
// browser, so they are not kept.

#include <optional>
#include <string>
#include <string_view>

namespace zv::linkdl {

struct WebUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // never empty
  std::string port;    // digits as written without leading zeros; empty when none or the default
  std::string path;    // as written up to '?' or '#' ('\' read as '/'); "/" when none
};

// None when `text` is not an absolute http or https link with a usable host.
std::optional<WebUrl> parse_web_url(std::string_view text);

}  // namespace zv::linkdl
