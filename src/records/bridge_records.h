#pragma once
// What the local endpoint beside Resolve announces in resolve_bridge.json: its port on
// 127.0.0.1, the token every request must carry, and when it last wrote the file (Unix seconds).
// All three keys are required; other keys are skipped.
#include <cstdint>
#include <string>

#include "records/record.h"

namespace zv {

struct ResolveBridgeInfo {
  std::uint16_t port = 0;
  std::string token;
  std::int64_t at = 0;

  static const rec::Schema<ResolveBridgeInfo>& schema();
};

}  // namespace zv
