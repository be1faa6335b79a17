#pragma once
// The settings record, stored as config.json in the app data folder. Member initialisers give
// each key's value when an otherwise readable file lacks it; default_record() is the record used
// when no file can be read at all (they differ in `shortcut`, `delay` and `sfx_volume`).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/record.h"
#include "records/usage_stats.h"

namespace zv {

struct Config {
  std::string shortcut;                            // main window hotkey; "" is read as "Alt+Q"
  std::optional<std::string> user_email;
  std::optional<std::string> nickname;
  float delay = 0;
  std::vector<std::string> sfx_paths;
  std::optional<std::string> export_path;          // none: the default folder under Music
  std::optional<std::string> cutout_dir;           // none: the default pictures folder
  std::optional<std::string> auth_token;
  std::optional<SfxAiWeights> ai_config;
  float sfx_volume = 0;
  std::vector<std::string> music_paths;
  bool sfx_cloud_lib = true;
  bool sfx_cloud_sfx = true;
  bool ai_enabled = false;
  bool center_on_screen = false;
  double ui_zoom = 1.0;
  std::string quick_shortcut = "Alt+W";
  bool dock_to_resolve = false;
  std::int32_t dock_off_x = 0;
  std::int32_t dock_off_y = 0;
  std::uint32_t dock_w = 0;
  std::uint32_t dock_h = 0;
  double win_w = 0;                                // remembered main window size, logical points
  double win_h = 0;
  bool dock_mode = false;
  std::string dock_edge = "left";                  // "left" or "bottom"
  bool dock_autohide = true;
  std::set<std::string> disabled_effects;
  std::vector<std::string> preset_folders;
  bool onboarding_done = false;
  bool telemetry_enabled = true;
  std::string last_panic_reported;
  std::optional<std::string> resolve_templates_path;
  std::map<std::string, bool> ui_flags;
  std::vector<std::string> split_paths;
  bool usage_seen = false;
  std::string last_run_version;

  static Config default_record();

  bool operator==(const Config&) const = default;
  static const rec::Schema<Config>& schema();
};

inline constexpr const char* kDefaultShortcut = "Alt+Q";

// Reads config.json's text; keys missing from it take their initial values.
Result<Config> config_from_text(std::string_view text);
// The compact text of config.json.
std::string config_to_text(const Config& c);

}  // namespace zv
