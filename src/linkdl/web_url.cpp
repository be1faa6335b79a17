/*
 * Splits a link into scheme, host, port and path, and refuses it when the scheme, host or port
 * does not hold up. parse_web_url cuts the pieces out of the cleaned text and hands the host to
 * parse_host. A bracketed host goes to the IPv6 check; any other is percent-decoded, turned into
 * ASCII by ICU and searched for forbidden characters. If its last label then looks like a number,
 * the host must pass as IPv4. A failure at any step comes back as an empty optional, and no state
 * is kept between calls.
 */
#include "linkdl/web_url.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <vector>

#include "records/json.h"
#include "records/text.h"

namespace zv::linkdl {

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// A '%' without two hexadecimal digits after it stays as it is. In a host it is then refused by
// forbidden_domain_char, so "a%zz" fails while "%61b" becomes "ab".
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_digit_value(s[i + 1]);
      const int lo = hex_digit_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// UTS 46 processing as the URL standard asks (non-transitional, hyphens not checked).
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // A first guess that fits usual names; a longer result is handled by the second call below.
  std::vector<char> out(domain.size() * 4 + 64);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions do nothing when the status passed in is already a failure, so it must be reset
    // before the second call. `n` holds the length needed, and the extra byte leaves room for the
    // closing zero.
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n) + 1);
    n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
  }
  uidna_close(idna);
  // Errors the URL standard tolerates with CheckHyphens and VerifyDnsLength off.
  const uint32_t tolerated = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                             UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Faults of the name itself are reported in info.errors and not in `status`, so both have to be
  // tested.
  if (U_FAILURE(status) || (info.errors & ~tolerated) != 0) return std::nullopt;
  std::string ascii(out.data(), static_cast<std::size_t>(n));
  if (ascii.empty()) return std::nullopt;
  return ascii;
}

bool forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// One IPv4 part: decimal, 0x hexadecimal or 0 octal. None when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is no number, which makes "1..2" fail in parse_ipv4. A lone "0" stays decimal,
  // "0x" alone gives 0, "010" gives 8, and "08" fails because 8 is no octal digit.
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : part) {
    int d = hex_digit_value(c);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // The cap keeps a long run of digits from wrapping around 64 bits to a small, valid-looking
    // value. It lies above 2^32, the highest limit parse_ipv4 tests against.
    if (v > 0xffffffffULL * 256) v = 0xffffffffULL * 256;  // large enough to fail below
  }
  return v;
}

// One trailing dot is ignored. A last label of digits alone counts even when ipv4_number would
// refuse it: "a.08" is sent to parse_ipv4 and fails there, and is not taken for a domain name.
bool ends_in_number(std::string_view host) {
  std::string_view last = host;
  if (!last.empty() && last.back() == '.') last.remove_suffix(1);
  const auto dot = last.rfind('.');
  if (dot != std::string_view::npos) last = last.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && c >= '0' && c <= '9';
  if (digits) return true;
  return ipv4_number(last).has_value();
}

// The standard's IPv4 parser, for hosts whose last label is a number.
std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  // A single trailing dot is allowed, so "1.2.3.4." still has four parts.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// A bracketed IPv6 address: hexadecimal groups, colons and an optional dotted tail. Written back
// in lower case as given (the check is what matters to callers).
std::optional<std::string> parse_ipv6(std::string_view inside) {
  if (inside.empty()) return std::nullopt;
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  // A leading colon is valid only as part of "::".
  if (inside.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  } else if (inside[0] == ':') {
    return std::nullopt;
  }
  while (i < inside.size()) {
    // Up to five digits are read, one more than a group may have, so that a group that is too long
    // is noticed below.
    std::size_t j = i;
    while (j < inside.size() && hex_digit_value(inside[j]) >= 0 && j - i < 5) ++j;
    if (j < inside.size() && inside[j] == '.') {
      // The dotted tail takes the place of two groups, so at most six may come before it.
      // parse_ipv4 alone would also accept short and hexadecimal forms such as "1.2"; the loop
      // below demands digits and exactly three dots.
      if (!parse_ipv4(inside.substr(i)) || groups > 6) return std::nullopt;
      std::string_view tail = inside.substr(i);
      int dots = 0;
      for (char c : tail) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return std::nullopt;
      }
      if (dots != 3) return std::nullopt;
      groups += 2;
      i = inside.size();
      break;
    }
    if (j == i || j - i > 4) return std::nullopt;
    ++groups;
    if (j == inside.size()) {
      i = j;
      break;
    }
    if (inside[j] != ':') return std::nullopt;
    // "::" may stand once, since with two of them the number of zero groups each replaces would be
    // unclear. It may end the address, as in "1::", but a single colon may not.
    if (j + 1 < inside.size() && inside[j + 1] == ':') {
      if (compressed) return std::nullopt;
      compressed = true;
      i = j + 2;
    } else {
      if (j + 1 == inside.size()) return std::nullopt;
      i = j + 1;
    }
  }
  // Without "::" all eight groups must be written. With it at most seven may be, so it stands for
  // at least one: "::1" has one group and passes.
  if (groups > 8 || (!compressed && groups != 8) || (compressed && groups > 7)) return std::nullopt;
  std::string out = "[";
  out += ascii_lower(inside);
  out += ']';
  return out;
}

std::optional<std::string> parse_host(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    // This also refuses a lone "[", so the length minus two below cannot go under zero.
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  const std::string decoded = percent_decode(input);
  if (!json::is_utf8(decoded)) return std::nullopt;
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  // The search comes after the ICU step because its mapping can turn other characters into
  // forbidden ASCII ones, such as a full-width slash into '/'.
  for (unsigned char c : *ascii) {
    if (forbidden_domain_char(c)) return std::nullopt;
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are dropped; tabs and line breaks anywhere too.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  WebUrl url;
  std::string_view rest(input);
  if (starts_with_ci(rest, "https:")) {
    url.scheme = "https";
    rest.remove_prefix(6);
  } else if (starts_with_ci(rest, "http:")) {
    url.scheme = "http";
    rest.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '/' && rest[end] != '\\' && rest[end] != '?' && rest[end] != '#') ++end;
  // The authority is cut off before '@' is looked for, so an '@' in the path or query is not taken
  // for the end of a user name.
  std::string_view authority = rest.substr(0, end);
  // The last '@' counts: "a@b@host" gives "host", and what stands before it is dropped.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  bool in_brackets = false;
  // Colons inside brackets belong to an IPv6 address; the first one outside them starts the port.
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    else if (authority[i] == ']') in_brackets = false;
    else if (authority[i] == ':' && !in_brackets) {
      host = authority.substr(0, i);
      port = authority.substr(i + 1);
      break;
    }
  }
  if (host.empty()) return std::nullopt;
  std::uint32_t port_number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    port_number = port_number * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the number from overflowing however many digits follow.
    if (port_number > 65535) return std::nullopt;
  }
  auto parsed_host = parse_host(host);
  if (!parsed_host) return std::nullopt;
  url.host = std::move(*parsed_host);
  const bool default_port = (url.scheme == "http" && port_number == 80) || (url.scheme == "https" && port_number == 443);
  if (!port.empty() && !default_port) url.port = std::to_string(port_number);
  std::string_view after = rest.substr(end);
  after = after.substr(0, after.find_first_of("?#"));
  url.path = after.empty() ? "/" : std::string(after);
  for (char& c : url.path) {
    if (c == '\\') c = '/';
  }
  return url;
}

}  // namespace zv::linkdl
