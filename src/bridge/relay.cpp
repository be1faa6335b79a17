/*
 * Answers a question about Resolve by one HTTP exchange with a local endpoint whose port and token
 * are read anew from a file on each call. relay_to_resolve_bridge checks the path first, then the
 * file and its age, and only then opens a connection, so a bad path or a stale file costs no
 * network wait. The outcome is then sorted: a 2xx status yields the JSON value, everything else an
 * error text.
 */
#include "bridge/relay.h"

#include <chrono>
#include <string>

#include "core/data_dirs.h"
#include "core/loopback_json.h"
#include "records/bridge_records.h"
#include "records/files.h"

namespace zv::bridge {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kInfoBytes = 64 * 1024;
// With the clock at 100, a file stamped 93 counts as offline and one stamped 94 is still used.
constexpr std::int64_t kStaleSeconds = 7;

bool relay_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '/': case '_': case '-': case '.': case '?': case '=': case '&': return true;
    default: return false;
  }
}

std::optional<ResolveBridgeInfo> read_bridge_info(const RelayEnv& env) {
  const auto dir = env.app_dir ? env.app_dir() : app_data_dir();
  if (!dir) return std::nullopt;
  const auto text = files::read_regular_file(*dir / "resolve_bridge.json", kInfoBytes);
  if (!text) return std::nullopt;
  // An object only (the record reader would also take an array), read strictly so a key given
  // twice makes the file invalid.
  if (const auto v = json::parse_json(*text); !v || !v->is_object()) return std::nullopt;
  auto info = rec::from_text<ResolveBridgeInfo>(*text);
  if (!info) return std::nullopt;
  return std::move(*info);
}

std::int64_t now_unix(const RelayEnv& env) {
  if (env.unix_seconds) return static_cast<std::int64_t>(env.unix_seconds());
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool is_relay_path(std::string_view path) {
  // The leading slash matters because the path is glued to the port: "80/now" after port 5000
  // would read as port 500080.
  if (path.empty() || path.front() != '/' || path.starts_with("//")) return false;
  for (const char c : path) {
    if (!relay_char(c)) return false;
  }
  return true;
}

Result<json::Value> relay_to_resolve_bridge(const RelayEnv& env, std::string_view path, const json::Value* body) {
  if (!is_relay_path(path)) return error("bad path");
  const auto info = read_bridge_info(env);
  if (!info) return error("offline");
  // Age 0 for a time in the future; compared without a subtraction that could overflow.
  if (info->at <= now_unix(env) - kStaleSeconds) return error("offline");

  const std::string url = "http://127.0.0.1:" + std::to_string(info->port) + std::string(path);
  auto answer = loopback_json_exchange(url, {{"x-zv-token", info->token}}, body, env.timeout);
  if (answer.kind == LoopbackExchange::Kind::no_response) return error("offline");
  if (answer.kind == LoopbackExchange::Kind::failed) return error(std::move(answer.error));
  if (answer.status >= 200 && answer.status <= 299) return std::move(answer.value);
  if (answer.value.is_object()) {
    const auto it = answer.value.find("error");
    // An answer without a string under "error" falls through to the fixed text below.
    if (it != answer.value.end() && it->is_string()) return error(it->get<std::string>());
  }
  return error("ошибка моста");
}

}  // namespace zv::bridge
