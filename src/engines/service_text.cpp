/*
 * Prepares the vendor service's replies and the device key its requests carry. A reply body is
 * converted to UTF-8 by the charset its content type names, then cut into lines whose first one
 * the callers read as a status. Conversion problems fall back to a lossy UTF-8 reading instead of
 * an error.
 */
#include "engines/service_text.h"

#include <unicode/ucnv.h>

#include "records/text.h"

namespace zv::engines {

namespace {

std::optional<std::string> charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  const std::string lower = ascii_lower(*content_type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  // The position was found in the lower-cased copy but the value is cut from the original; 8 is
  // the length of "charset=". For example, text/plain; Charset="koi8-r"; x=1 gives koi8-r.
  std::string_view value = std::string_view(*content_type).substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = trim_ascii_space(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string decode_body_text(std::string_view body, const std::optional<std::string>& content_type) {
  const std::optional<std::string> charset = charset_of(content_type);
  if (!charset || equal_ignoring_ascii_case(*charset, "utf-8") || equal_ignoring_ascii_case(*charset, "utf8"))
    return utf8_lossy(body);
  UErrorCode status = U_ZERO_ERROR;
  // Opened only to learn whether ICU knows the name, and closed again at once; ucnv_convert below
  // opens its own converters.
  UConverter* probe = ucnv_open(charset->c_str(), &status);
  if (U_FAILURE(status) || probe == nullptr) return utf8_lossy(body);  // an unknown charset
  ucnv_close(probe);
  // Room for four output bytes per input byte, plus four, so even an empty body has a buffer. If
  // the result still did not fit, ICU would report a failure and the lossy reading would be used.
  std::string out(body.size() * 4 + 4, '\0');
  status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert("UTF-8", charset->c_str(), out.data(), static_cast<int32_t>(out.size()),
                                      body.data(), static_cast<int32_t>(body.size()), &status);
  if (U_FAILURE(status)) return utf8_lossy(body);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::vector<std::string> answer_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (true) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A carriage return goes only when a line feed followed it; one at the very end of the text
    // stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Runs at least once, so the result is never empty and callers may take front(). "OK\n" gives
    // "OK" and "".
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> device_key(std::string_view device_identifier) {
  std::string key;
  for (const char c : device_identifier) {
    if (key.size() == 32) break;
    // Other characters, such as the dashes of a UUID, are skipped and do not count towards the 32.
    if (hex_digit_value(c) >= 0) key += ascii_lower(c);
  }
  if (key.size() != 32) return std::nullopt;
  return key;
}

}  // namespace zv::engines
