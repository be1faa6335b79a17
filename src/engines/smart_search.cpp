/*
 * Sends a music search to the vendor's service and turns its line answer into JSON hits. The
 * device key is made first, since without one no request is sent. The reply is decoded and split
 * by the shared text helpers, and its first line decides the outcome: "OK" passes the remaining
 * lines to the hit parser, anything else becomes the error text. Scores go through a strict number
 * reader, so a malformed score does not lose its hit.
 */
#include "engines/smart_search.h"

#include <charconv>
#include <cmath>

#include "core/http.h"
#include "engines/service_text.h"
#include "records/text.h"

namespace zv::engines {

namespace {

constexpr const char* kProgramVersion = "1.0.39";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional point (at least one digit), then an optional exponent.
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Accepts "5." and ".5" but not "." alone, which has a point and no digit.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (exponent == 0) return false;
  }
  // Leftover characters make the whole text invalid: "1.5x" stops at the x.
  return i == s.size();
}

}  // namespace

std::optional<double> parse_strict_float(std::string_view text) {
  bool negative = false;
  std::string_view s = text;
  // The sign is taken off here because from_chars does not accept a leading plus. A second sign,
  // as in "+-5", is then refused by is_decimal.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (equal_ignoring_ascii_case(s, "inf") || equal_ignoring_ascii_case(s, "infinity"))
    return negative ? -INFINITY : INFINITY;
  if (equal_ignoring_ascii_case(s, "nan")) return NAN;
  if (!is_decimal(s)) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Out of range: the nearest representable value, as a decimal reader rounds.
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when out of range, so the exponent's sign picks the
    // replacement: "1e-400" gives 0 and "1e400" gives infinity.
    const auto exponent = s.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < s.size() && s[exponent + 1] == '-';
    value = tiny ? 0.0 : INFINITY;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

json::Value parse_smart_search_hits(const std::vector<std::string>& lines) {
  json::Value hits = json::Value::array();
  for (const std::string& line : lines) {
    const auto first_tab = line.find('\t');
    if (first_tab == std::string::npos) {
      if (line.empty()) continue;
      // A line with no tab is a bare name and still counts as a hit, with score 0 and an empty
      // note.
      hits.push_back(json::Value::array({line, 0.0, ""}));
      continue;
    }
    const std::string_view rest = std::string_view(line).substr(first_tab + 1);
    const std::string first = line.substr(0, first_tab);
    if (first.empty()) continue;
    const auto second_tab = rest.find('\t');
    // Fields after the third are dropped: "a.mp3", "0.8", "calm" and "x" parted by tabs give
    // ["a.mp3",0.8,"calm"].
    const std::string_view number = rest.substr(0, second_tab);
    std::string note;
    if (second_tab != std::string_view::npos) {
      const std::string_view third = rest.substr(second_tab + 1);
      note = std::string(third.substr(0, third.find('\t')));
    }
    const double score = parse_strict_float(number).value_or(0.0);
    // An unreadable score has already become 0.0. Infinity and not-a-number parse but have no JSON
    // form, so they become null.
    json::Value score_value = std::isfinite(score) ? json::Value(score) : json::Value(nullptr);
    hits.push_back(json::Value::array({first, score_value, note}));
  }
  return hits;
}

Result<json::Value> music_smart_search(const QueryExpansion& service, const SmartSearchRequest& request,
                                       std::chrono::milliseconds limit) {
  // Both values taken from service are read through its const accessors; its expansion cache plays
  // no part here.
  const std::optional<std::string> key = device_key(service.device_identifier());
  if (!key) return error("device");
  json::Value body = json::Value::object();
  body["mode"] = request.mode;
  body["d"] = *key;
  body["v"] = kProgramVersion;
  body["q"] = request.q;
  // Sent as the number 1 or 0, not as a JSON boolean.
  body["deep"] = request.deep ? 1 : 0;
  body["file"] = request.file;

  Result<HttpClient> client = HttpClient::create(HttpSettings{.total_timeout = limit});
  if (!client) return std::move(client).take_error();
  HttpRequest http;
  http.method = HttpMethod::post;
  http.url = service.base_url() + "/api_autoedit_search.php";
  http.headers = {{"Content-Type", "application/json"}};
  http.body = json::to_json_text(body);
  Result<HttpResponse> response = client->send(http);
  if (!response) return std::move(response).take_error();

  std::vector<std::string> lines = answer_lines(decode_body_text(response->body, response->header("content-type")));
  // front() is valid because answer_lines gives at least one line, even for an empty body. This is
  // a copy, so erasing that line below does not affect it.
  const std::string first = lines.front();
  if (first == "OK") {
    lines.erase(lines.begin());
    return parse_smart_search_hits(lines);
  }
  // "ERR|busy" gives the error "busy"; a first line without that prefix is passed on whole, even
  // when empty.
  if (first.size() >= 4 && first.starts_with("ERR|")) return error(first.substr(4));
  return error(first);
}

}  // namespace zv::engines
