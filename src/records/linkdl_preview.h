#pragma once
// The reply of linkdl_preview: the local address the page's player plays a probed link from, the
// chosen format's size and whether it carries sound. Keys in this order.

#include <cstdint>
#include <string>

#include "records/record.h"

namespace zv {

struct LdPreviewReply {
  std::string url;  // http://127.0.0.1:{port}/p/{token}/{key}
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool audio = false;

  bool operator==(const LdPreviewReply&) const = default;
  static const rec::Schema<LdPreviewReply>& schema();
};

}  // namespace zv
