/*
 * Builds one JSON request per task and hands it to the helper service, whose result or error goes
 * back to the caller. The sound text search does more: it obtains an expansion before the call,
 * sends it along, and writes it into a successful answer afterwards. Calls wait up to 60 seconds,
 * or 120 for names.
 */
#include "engines/search.h"

#include <chrono>
#include <utility>

namespace zv::engines {

namespace {

using std::chrono::seconds;

constexpr seconds kSearchTimeout{60};
constexpr seconds kNamesTimeout{120};

// The caller chooses the name of the value's key, since text searches send "text" and likeness
// searches send "path".
json::Value request_of(const char* cmd, const char* key, const std::string& value, std::uint32_t limit) {
  json::Value request = json::Value::object();
  request["cmd"] = cmd;
  request[key] = value;
  request["limit"] = limit;
  return request;
}

}  // namespace

Result<json::Value> ai_search_task(HelperService& helper, QueryExpansion& expansion, const std::string& text,
                                   std::optional<std::uint32_t> limit, bool fast) {
  // May wait for the network unless fast is set, and that wait comes on top of the helper's own
  // timeout.
  std::optional<json::Value> expanded = expansion.expand(text, fast);
  json::Value request = request_of("search", "text", text, limit.value_or(kSoundSearchLimit));
  // The helper gets a copy because the original is moved into the answer below. Without an
  // expansion the key is still present, as null.
  request["qx"] = expanded ? *expanded : json::Value(nullptr);
  Result<json::Value> answer = helper.call(std::move(request), kSearchTimeout);
  // An error holds no value to add keys to, so it must leave before the answer is dereferenced.
  if (!answer) return answer;
  (*answer)["qx"] = expanded.has_value();
  (*answer)["qxd"] = expanded ? std::move(*expanded) : json::Value(nullptr);
  return answer;
}

Result<json::Value> ai_similar_task(HelperService& helper, const std::string& path, std::optional<std::uint32_t> limit) {
  return helper.call(request_of("similar", "path", path, limit.value_or(kSoundSimilarLimit)), kSearchTimeout);
}

Result<json::Value> ai_music_search_task(HelperService& helper, const std::string& text,
                                         std::optional<std::uint32_t> limit) {
  return helper.call(request_of("music_search", "text", text, limit.value_or(kMusicSearchLimit)), kSearchTimeout);
}

Result<json::Value> ai_music_similar_task(HelperService& helper, const std::string& path,
                                          std::optional<std::uint32_t> limit) {
  return helper.call(request_of("music_similar", "path", path, limit.value_or(kMusicSearchLimit)), kSearchTimeout);
}

Result<json::Value> ai_names_task(HelperService& helper, const std::vector<std::string>& paths) {
  json::Value request = json::Value::object();
  request["cmd"] = "names";
  // Set up as an array first, so an empty list of paths is sent as [] and not left out.
  request["paths"] = json::Value::array();
  for (const auto& p : paths) request["paths"].push_back(p);
  return helper.call(std::move(request), kNamesTimeout);
}

}  // namespace zv::engines
