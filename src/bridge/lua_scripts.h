#pragma once
// The scripts the program installs into Resolve, embedded at build time from bridge/lua/:
//   bridge.lua     the resident bridge (bridge folder)
//   autostart.lua  starts the bridge when Resolve starts (user-data folder)
//   Zelvo.fu       Fusion configuration that runs autostart.lua at launch (Fusion's Config folder)

#include <string_view>

namespace zv::bridge {

std::string_view bridge_script_text();
std::string_view autostart_script_text();
std::string_view fusion_config_text();

}  // namespace zv::bridge
