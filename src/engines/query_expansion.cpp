/*
 * Expands a sound search's query through the vendor's service and remembers the good answers. A
 * query is first normalised, and that one form is the cache key, the text measured against the
 * length limit and the text sent. After a cache miss that is not a fast search, the request goes
 * out as JSON, and the reply passes through decode_body_text and parse_expansion_answer before it
 * is stored. Failures on the way become an empty result and are not cached, so a later call tries
 * again.
 */
#include "engines/query_expansion.h"

#include <utility>
#include <vector>

#include "core/http.h"
#include "core/identity.h"
#include "core/service_clients.h"
#include "engines/service_text.h"
#include "records/text.h"

namespace zv::engines {

namespace {

constexpr const char* kProgramVersion = "1.0.39";

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: "ёж" is
// four bytes but counts as 2.
std::size_t scalar_values(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string normalize_sfx_query(std::string_view text) {
  // Lower-casing comes first, so a capital Ё has already become ё and one byte pair is enough to
  // match below.
  const std::string lower = unicode_lower(trim_unicode_space(text));
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // ё is D1 91 in UTF-8, е is D0 B5.
    if (lower[i] == '\xD1' && i + 1 < lower.size() && lower[i + 1] == '\x91') {
      // Both letters take two bytes, so the output keeps the reserved length; the extra step skips
      // the second byte of the pair.
      out += "\xD0\xB5";
      ++i;
    } else {
      out += lower[i];
    }
  }
  return out;
}

json::Value split_bar_list(std::string_view value) {
  json::Value list = json::Value::array();
  while (true) {
    const auto bar = value.find('|');
    // With no bar left, bar is npos and substr takes the whole remainder, so the last piece is
    // handled before the loop ends: "a| |b" gives ["a","b"].
    const std::string_view piece = trim_unicode_space(value.substr(0, bar));
    if (!piece.empty()) list.push_back(std::string(piece));
    if (bar == std::string_view::npos) break;
    value.remove_prefix(bar + 1);
  }
  return list;
}

std::optional<json::Value> parse_expansion_answer(std::string_view text) {
  const std::vector<std::string> lines = answer_lines(text);
  if (lines.empty() || lines.front() != "OK") return std::nullopt;
  // Defaults come first so that all four keys exist even when the answer omits their lines.
  json::Value expansion = json::Value::object();
  expansion["en"] = json::Value::array();
  expansion["neg"] = json::Value::array();
  expansion["len"] = "any";
  expansion["kind"] = "";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto tab = line.find('\t');
    const std::string_view key = line.substr(0, tab);
    // A line without a tab is all key and has an empty value. Unknown keys are ignored, and a
    // repeated key replaces the earlier value.
    const std::string_view value = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    if (key == "EN") {
      expansion["en"] = split_bar_list(value);
    } else if (key == "NEG") {
      expansion["neg"] = split_bar_list(value);
    } else if (key == "LEN") {
      expansion["len"] = std::string(value);
    } else if (key == "KIND") {
      expansion["kind"] = std::string(value);
    }
  }
  if (expansion["en"].empty()) return std::nullopt;
  return expansion;
}

QueryExpansion::QueryExpansion(Options options) : options_(std::move(options)) {
  // Filling empty hooks here lets expand, device_identifier and base_url call them without a
  // check.
  if (!options_.device_id) options_.device_id = [] { return device_id(); };
  if (!options_.service_base_url) options_.service_base_url = [] { return zv::service_base_url(); };
}

std::optional<json::Value> QueryExpansion::expand(std::string_view text, bool fast) {
  const std::string q = normalize_sfx_query(text);
  if (q.empty() || scalar_values(q) > kMaxExpandedQueryCharacters) return std::nullopt;
  {
    // The lock ends with this block and is not held during the request. Two threads may therefore
    // fetch the same query at once; the later store replaces the earlier.
    std::lock_guard lock(mutex_);
    if (const auto found = cache_.find(q); found != cache_.end()) return found->second;
  }
  if (fast) return std::nullopt;
  const std::optional<std::string> key = device_key(options_.device_id());
  if (!key) return std::nullopt;

  // A client of its own for this one request: no user agent, no account token.
  Result<HttpClient> client = HttpClient::create(HttpSettings{});
  if (!client) return std::nullopt;
  json::Value body = json::Value::object();
  body["q"] = q;
  body["d"] = *key;
  body["v"] = kProgramVersion;
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = options_.service_base_url() + "/api_studio_sfxq.php";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::to_json_text(body);
  request.headers_timeout = options_.headers_timeout;
  request.body_timeout = options_.body_timeout;
  Result<HttpResponse> response = client->send(request);
  if (!response) return std::nullopt;

  std::optional<json::Value> expansion =
      parse_expansion_answer(decode_body_text(response->body, response->header("content-type")));
  if (!expansion) return std::nullopt;
  std::lock_guard lock(mutex_);
  cache_.insert_or_assign(q, *expansion);
  return expansion;
}

}  // namespace zv::engines
