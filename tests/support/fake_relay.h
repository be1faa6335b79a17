#pragma once
// The stand-in for the local endpoint beside Resolve: a FakeService on 127.0.0.1 that answers
// only requests carrying its token in "x-zv-token" (others get 403), announced in a
// resolve_bridge.json it writes into a folder of the test's choosing.
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/fake_service.h"

namespace zv::testing {

class FakeRelay {
 public:
  explicit FakeRelay(std::string token = "relay-secret-1") : token_(std::move(token)) {}

  // Scripts the reply of one path (query ignored) for requests that carry the token.
  void on(const std::string& method, const std::string& path, Reply reply);
  // Writes resolve_bridge.json into `dir` with this endpoint's port and token and `at`.
  void announce(const std::filesystem::path& dir, std::int64_t at) const;

  FakeService& service() { return service_; }
  const std::string& token() const { return token_; }
  int port() const { return service_.port(); }

 private:
  std::string token_;
  FakeService service_;
};

}  // namespace zv::testing
