/*
 * Holds the program's settings record: its starting values, the table that ties each JSON key to a
 * member, and the conversion from and to text. The two text functions hand the work to the generic
 * record code and add no checks of their own, so ranges and sensible values are not enforced here.
 */
#include "records/config.h"

namespace zv {

// Starts from the member initializers of Config and then sets three members. A plain `Config{}`
// does not pass through here, so code that wants these starting values must call this function.
Config Config::default_record() {
  Config c;
  c.shortcut = kDefaultShortcut;
  c.delay = 0.5f;
  c.sfx_volume = 0.3f;
  return c;
}

// A setting needs an entry here as well as a member in the struct, since this table is the only
// link between the two. The quoted key is separate from the member name: renaming a member leaves
// stored text readable, while changing the key does not. No entry is marked required, and
// `auth_token` and `user_email` are plain entries like the rest, so handle the written text as
// private.
const rec::Schema<Config>& Config::schema() {
  using C = Config;
  static const rec::Schema<C> s("Config",
                                rec::field("shortcut", &C::shortcut),
                                rec::field("user_email", &C::user_email),
                                rec::field("nickname", &C::nickname),
                                rec::field("delay", &C::delay),
                                rec::field("sfx_paths", &C::sfx_paths),
                                rec::field("export_path", &C::export_path),
                                rec::field("cutout_dir", &C::cutout_dir),
                                rec::field("auth_token", &C::auth_token),
                                rec::field("ai_config", &C::ai_config),
                                rec::field("sfx_volume", &C::sfx_volume),
                                rec::field("music_paths", &C::music_paths),
                                rec::field("sfx_cloud_lib", &C::sfx_cloud_lib),
                                rec::field("sfx_cloud_sfx", &C::sfx_cloud_sfx),
                                rec::field("ai_enabled", &C::ai_enabled),
                                rec::field("center_on_screen", &C::center_on_screen),
                                rec::field("ui_zoom", &C::ui_zoom),
                                rec::field("quick_shortcut", &C::quick_shortcut),
                                rec::field("dock_to_resolve", &C::dock_to_resolve),
                                rec::field("dock_off_x", &C::dock_off_x),
                                rec::field("dock_off_y", &C::dock_off_y),
                                rec::field("dock_w", &C::dock_w),
                                rec::field("dock_h", &C::dock_h),
                                rec::field("win_w", &C::win_w),
                                rec::field("win_h", &C::win_h),
                                rec::field("dock_mode", &C::dock_mode),
                                rec::field("dock_edge", &C::dock_edge),
                                rec::field("dock_autohide", &C::dock_autohide),
                                rec::field("disabled_effects", &C::disabled_effects),
                                rec::field("preset_folders", &C::preset_folders),
                                rec::field("onboarding_done", &C::onboarding_done),
                                rec::field("telemetry_enabled", &C::telemetry_enabled),
                                rec::field("last_panic_reported", &C::last_panic_reported),
                                rec::field("resolve_templates_path", &C::resolve_templates_path),
                                rec::field("ui_flags", &C::ui_flags),
                                rec::field("split_paths", &C::split_paths),
                                rec::field("usage_seen", &C::usage_seen),
                                rec::field("last_run_version", &C::last_run_version));
  return s;
}

// A failure comes back in the Result as it is; default_record() is not put in its place, so the
// caller decides what to use then.
Result<Config> config_from_text(std::string_view text) { return rec::from_text<Config>(text); }

std::string config_to_text(const Config& c) { return rec::to_text(c); }

}  // namespace zv
