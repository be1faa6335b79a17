/*
 * Puts a token check in front of replies scripted on the underlying service, and writes the JSON
 * file that tells a client the port and token. A request without the right token is still recorded
 * by the service.
 */
#include "tests/support/fake_relay.h"

#include <cstddef>
#include <fstream>
#include <optional>

#include "records/json.h"

namespace zv::testing {

namespace {

// As a real endpoint must: the time taken does not tell how much of the token matched.
bool same_token(const std::optional<std::string>& given, const std::string& token) {
  if (!given || given->size() != token.size()) return false;
  // Collects the differing bits of all bytes, so one mismatch anywhere leaves diff non-zero
  // without ending the loop early.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>((*given)[i] ^ token[i]);
  return diff == 0;
}

}  // namespace

void FakeRelay::on(const std::string& method, const std::string& path, Reply reply) {
  // The script holds its own copies of token and reply, because it runs later on a server thread.
  service_.on(method, path, [token = token_, reply](const RecordedRequest& request) {
    if (!same_token(request.header("x-zv-token"), token)) return Reply{403, R"({"error":"token"})"};
    return reply;
  });
}

void FakeRelay::announce(const std::filesystem::path& dir, std::int64_t at) const {
  std::filesystem::create_directories(dir);
  json::Value info = json::Value::object();
  info["port"] = service_.port();
  info["token"] = token_;
  info["at"] = at;
  std::ofstream(dir / "resolve_bridge.json") << json::to_json_text(info);
}

}  // namespace zv::testing
