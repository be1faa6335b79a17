#pragma once
// The bridge folder, through which the program and the Lua bridge inside Resolve talk in plain
// files, its neighbours in the Fusion folder, and the liveness tests built on it.
//
// Folders (on macOS under ~/Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion;
// here under the Fusion folder of bridge/resolve_folders.h, ~/.local/share/DaVinciResolve/Fusion):
//   bridge folder     <Fusion>/Scripts/Utility/Zelvo
//   user-data folder  <Fusion>/Zelvo  (Fusion calls it "UserData:Zelvo/")
// Nothing here creates a folder. All functions are safe from any thread and hold no state.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "bridge/resolve_process.h"
#include "records/result.h"

namespace zv::bridge {

// Files of the bridge folder. Writers and readers are noted where the program takes part.
namespace bridge_file {
inline constexpr std::string_view heartbeat = "heartbeat.txt";      // bridge writes Unix seconds
inline constexpr std::string_view task = "task.txt";                // program writes via task.txt.zv_tmp
inline constexpr std::string_view task_tmp = "task.txt.zv_tmp";
inline constexpr std::string_view task_result = "task_result.json"; // bridge writes via ".tmp"
inline constexpr std::string_view bridge_script = "bridge.lua";     // installed by the program
inline constexpr std::string_view bridge_log = "bridge_log.txt";    // bridge's last 60 lines
inline constexpr std::string_view stop = "stop.txt";                // its presence stops the bridge
inline constexpr std::string_view owner = "owner.txt";              // bridge's owner election
inline constexpr std::string_view command = "command.txt";          // effect and title application
inline constexpr std::string_view result = "result.txt";
inline constexpr std::string_view last_applied = "last_applied.txt";
inline constexpr std::string_view apply_src = "apply_src";          // folder
inline constexpr std::string_view effect_comps = "effect_comps";    // folder
inline constexpr std::string_view base_comp = "base.comp";
inline constexpr std::string_view param = "param.txt";              // clip effect controls
inline constexpr std::string_view list_req = "list_req.txt";
inline constexpr std::string_view clip_effects = "clip_effects.json";
inline constexpr std::string_view controls_map = "controls_map.txt";
inline constexpr std::string_view delete_request = "delete.txt";
inline constexpr std::string_view reorder = "reorder.txt";
inline constexpr std::string_view effect_order = "effect_order.txt";
}  // namespace bridge_file

// Files of the user-data folder.
inline constexpr std::string_view kAutostartScript = "autostart.lua";
inline constexpr std::string_view kKickScript = "kick.lua";

// <Fusion>/Scripts/Utility/Zelvo, or "нет папки DaVinci Resolve" without a Fusion folder.
Result<std::filesystem::path> davinci_bridge_dir();
// <Fusion>/Zelvo; none without a Fusion folder.
std::optional<std::filesystem::path> user_data_dir();

// The text of heartbeat.txt as a number: surrounding white space removed, an optional "+", then
// decimal digits fitting 64 bits. None for anything else.
std::optional<std::uint64_t> parse_heartbeat(std::string_view text);

// Time as the liveness tests see it; tests give their own so waits take no time.
struct BridgeClock {
  std::function<std::uint64_t()> unix_seconds;
  std::function<void(std::chrono::milliseconds)> sleep;
  static BridgeClock real();
};

// Whether heartbeat.txt in `bridge_dir` is at most `max_age_s` old (a time in the future counts
// as age 0). An unreadable file or value is read again twice, 60 ms apart, before it counts as
// stale.
bool heartbeat_fresh(const std::filesystem::path& bridge_dir, std::uint64_t max_age_s,
                     const BridgeClock& clock = BridgeClock::real());

// Whether a process named "resolve" runs; true also when the process list cannot be read, so the
// heartbeat alone decides then.
bool is_resolve_running(const ProcessSource& processes = process_snapshot);

// A known bridge folder, a heartbeat at most 5 s old and a running Resolve (asked only after the
// heartbeat was fresh).
bool davinci_bridge_alive(const BridgeClock& clock = BridgeClock::real(),
                          const ProcessSource& processes = process_snapshot);

// The temporary sibling write_if_changed uses: the extension replaced by "zv_tmp" (kick.lua ->
// kick.zv_tmp), or ".zv_tmp" appended to a name without one.
std::filesystem::path write_if_changed_tmp(const std::filesystem::path& path);

// Writes `text` to `path` unless the file already holds exactly these bytes: through the
// temporary sibling and a rename, else directly. Never reports to its caller; a failure of the
// direct write too ends in one log line.
void write_if_changed(const std::filesystem::path& path, std::string_view text);

}  // namespace zv::bridge
