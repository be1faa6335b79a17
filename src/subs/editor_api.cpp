/*
 * Passes one request on to a project's editor and turns the outcome into a JSON value or an error
 * text. The path is checked first, then the port is looked up in the shared editors table, and the
 * exchange runs after that.
 */
#include "subs/editor_api.h"

#include <array>
#include <optional>

#include "core/loopback_json.h"

namespace zv::subs {

bool is_editor_api_path(std::string_view path) {
  // Whole texts are compared because the path is appended to the URL as it stands:
  // "/api/state?x=1" is refused here.
  static constexpr std::array<std::string_view, 4> kPaths = {"/api/state", "/api/apply", "/api/status", "/api/preview"};
  for (const auto p : kPaths) {
    if (p == path) return true;
  }
  return false;
}

Result<json::Value> forward_editor_api(SubsState& state, std::string_view id, std::string_view path,
                                       const json::Value* body) {
  if (!is_editor_api_path(path)) return error("bad path");
  std::optional<std::uint16_t> port;
  {
    // The lock ends before the exchange, so a slow editor does not hold up opens, stops and
    // watcher passes, which need the same table.
    std::lock_guard lock(state.editors_mutex);
    const auto it = state.editors.find(std::string(id));
    if (it != state.editors.end()) port = it->second.port;
  }
  if (!port) return error("closed");

  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + std::string(path);
  auto answer = loopback_json_exchange(url, {}, body, state.editor_api_timeout);
  if (answer.kind == LoopbackExchange::Kind::no_response) return error("closed");
  if (answer.kind == LoopbackExchange::Kind::failed) return error(std::move(answer.error));
  if (answer.status >= 200 && answer.status <= 299) return std::move(answer.value);
  // A status 500 with {"error": "busy"} comes back as "busy"; without a text under that key the
  // error is plain "error".
  const auto& v = answer.value;
  if (v.is_object()) {
    const auto it = v.find("error");
    if (it != v.end() && it->is_string()) return error(it->get<std::string>());
  }
  return error("error");
}

}  // namespace zv::subs
