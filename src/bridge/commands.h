#pragma once
// The bridge's command bindings: liveness, template folders, Resolve presence, auto-connect state.

#include "bridge/bridge_folder.h"

namespace zv::commands {
class Dispatcher;
}

namespace zv::bridge {

// What the liveness command asks of the machine; tests give their own clock and process list.
struct BridgeEnv {
  BridgeClock clock = BridgeClock::real();
  ProcessSource processes = process_snapshot;
};

void register_bridge_commands(commands::Dispatcher& d, BridgeEnv env);
void register_bridge_commands(commands::Dispatcher& d);

}  // namespace zv::bridge
