#pragma once
// Small fixed answers of the system and bridge commands.

#include "records/record.h"

namespace zv {

// people_live: {debug, live}
struct PeopleLiveReply {
  bool debug = false;
  bool live = false;

  static const rec::Schema<PeopleLiveReply>& schema();
};

// wi_autoconnect_state: {available, on}
struct AutoconnectStateReply {
  bool available = false;
  bool on = false;

  static const rec::Schema<AutoconnectStateReply>& schema();
};

}  // namespace zv
