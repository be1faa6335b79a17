#pragma once
// The bridge's commands: liveness, the one-shot script runner, template folders, Resolve presence,
// auto-connect state, the relay to the local endpoint beside Resolve. Their bodies are below, named like the commands in zv::bridge::cmd.

#include "bridge/bridge_folder.h"
#include "bridge/relay.h"
#include "commands/dispatcher.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::commands {
class Dispatcher;
}

namespace zv::bridge {

// What the liveness command asks of the machine; tests give their own clock and process list.
struct BridgeEnv {
  BridgeClock clock = BridgeClock::real();
  ProcessSource processes = process_snapshot;
  RelayEnv relay{};
};

// Binds the bridge's commands; `env` must outlive the dispatcher's calls.
void register_bridge_commands(commands::Dispatcher& d, const BridgeEnv& env);

}  // namespace zv::bridge

namespace zv::bridge::cmd {
Result<json::Value> davinci_bridge_alive(const BridgeEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> davinci_cmd(const BridgeEnv&, commands::Context&, const commands::CallArgs&);
Result<json::Value> uninstall_effects_from_resolve(commands::Context&, const commands::CallArgs&);
Result<json::Value> set_resolve_templates_path(commands::Context&, const commands::CallArgs&);
Result<json::Value> get_resolve_templates_path_config(commands::Context&, const commands::CallArgs&);
Result<json::Value> is_davinci_present(commands::Context&, const commands::CallArgs&);
Result<json::Value> wi_autoconnect_state(commands::Context&, const commands::CallArgs&);
Result<json::Value> resolve_bridge(const BridgeEnv&, commands::Context&, const commands::CallArgs&);
}  // namespace zv::bridge::cmd
