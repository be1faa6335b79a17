#pragma once
// What the sound library's store commands answer: where the library's files are kept
// (get_lib_store) and a cloud library switched on or off.

#include <cstdint>
#include <string>

#include "records/record.h"

namespace zv {

// {path, missing, bytes}
struct LibraryStoreInfo {
  std::string path;      // the storage folder the links point into, or empty
  bool missing = false;  // a link whose target is gone (an unplugged disk)
  std::uint64_t bytes = 0;

  static const rec::Schema<LibraryStoreInfo>& schema();
};

// {enabled, count}: the switch as it now stands and the catalogue's entries.
struct CloudSwitchReply {
  bool enabled = false;
  std::uint64_t count = 0;

  static const rec::Schema<CloudSwitchReply>& schema();
};

}  // namespace zv
