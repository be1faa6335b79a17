#pragma once
// Expansion of a sound search's query by the vendor's service: two lists and two texts that
// tell the helper service how the query was understood. Good answers are kept for the life of
// the object, keyed by the normalised query, so a repeated query costs no second request and a
// fast search (which never waits for the network) can still use one fetched earlier.
//
// Threads: any blocking-pool thread; the table's lock is held for a lookup or a store only.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "records/json.h"

namespace zv::engines {

inline constexpr std::size_t kMaxExpandedQueryCharacters = 120;

// Trimmed of Unicode white space, in full Unicode lower case, ё as е.
std::string normalize_sfx_query(std::string_view text);
// The pieces between "|", trimmed, the empty ones dropped, as JSON texts.
json::Value split_bar_list(std::string_view value);
// The expansion read from the service's answer text; none unless the first line is "OK" and an
// "EN" line gives at least one item. Keys en, neg, len, kind, in this order.
std::optional<json::Value> parse_expansion_answer(std::string_view text);

class QueryExpansion {
 public:
  struct Options {
    std::function<std::string()> device_id{};         // empty: the machine's device identifier
    std::function<std::string()> service_base_url{};  // empty: the program's service address
    // Up to the answer's headers, and then for its body.
    std::chrono::milliseconds headers_timeout{3000};
    std::chrono::milliseconds body_timeout{3000};
  };

  QueryExpansion() : QueryExpansion(Options{}) {}
  explicit QueryExpansion(Options options);

  // Never fails: none means the search goes on without an expansion. Blocks up to the two
  // limits while the query's expansion is not stored and `fast` is false.
  std::optional<json::Value> expand(std::string_view text, bool fast);

  std::string device_identifier() const { return options_.device_id(); }
  std::string base_url() const { return options_.service_base_url(); }

 private:
  Options options_;
  std::mutex mutex_;  // guards cache_
  std::map<std::string, json::Value> cache_;
};

}  // namespace zv::engines
