#pragma once
// The vendor service's music pick: one request to api_autoedit_search.php, whose line answer
// becomes a list of hits [track file name, score or null, note].
//
// Threads: blocks its thread up to the 60 s limit, so it runs on the blocking pool.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/query_expansion.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::engines {

struct SmartSearchRequest {
  std::string mode{};
  std::string q{};
  bool deep = false;
  std::string file{};
};

// The number as written: an optional sign, digits with an optional decimal point and an
// optional exponent, or a word for infinity or not-a-number in any letter case; nothing else,
// no white space.
std::optional<double> parse_strict_float(std::string_view text);
// One hit per line; lines without a first field are skipped.
json::Value parse_smart_search_hits(const std::vector<std::string>& lines);

// The device identifier and service address come from `service` (the same as the expansion's).
Result<json::Value> music_smart_search(const QueryExpansion& service, const SmartSearchRequest& request,
                                       std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace zv::engines
