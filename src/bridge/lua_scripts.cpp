/*
 * Exposes the embedded script texts as views straight into the program's image, so they stay valid
 * for the whole run and need no copy.
 */
#include "bridge/lua_scripts.h"

// Symbols of the blob that bridge/CMakeLists.txt assembles from bridge/lua/.
extern "C" {
// Declared as arrays, so each name is the symbol's own address; a pointer declaration would read
// script bytes as an address.
extern const char zv_lua_bridge_start[];
extern const char zv_lua_bridge_end[];
extern const char zv_lua_autostart_start[];
extern const char zv_lua_autostart_end[];
extern const char zv_lua_fusion_config_start[];
extern const char zv_lua_fusion_config_end[];
}

namespace zv::bridge {

namespace {

std::string_view between(const char* start, const char* end) {
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view bridge_script_text() { return between(zv_lua_bridge_start, zv_lua_bridge_end); }
std::string_view autostart_script_text() { return between(zv_lua_autostart_start, zv_lua_autostart_end); }
std::string_view fusion_config_text() { return between(zv_lua_fusion_config_start, zv_lua_fusion_config_end); }

}  // namespace zv::bridge
