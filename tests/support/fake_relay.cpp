#include "tests/support/fake_relay.h"

#include <fstream>

#include "records/json.h"

namespace zv::testing {

void FakeRelay::on(const std::string& method, const std::string& path, Reply reply) {
  service_.on(method, path, [token = token_, reply](const RecordedRequest& request) {
    if (request.header("x-zv-token") != token) return Reply{403, R"({"error":"token"})"};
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
