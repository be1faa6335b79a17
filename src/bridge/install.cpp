/*
 * Installs the bridge's three files and then sweeps out leftovers. The bridge folder comes first:
 * if it cannot be made, the other two files are skipped too, whereas a failure in the user-data
 * folder does not hold back the Config file. The sweep runs whether or not anything was installed.
 */
#include "bridge/install.h"

#include <fmt/format.h>

#include "bridge/bridge_folder.h"
#include "bridge/lua_scripts.h"
#include "bridge/resolve_folders.h"
#include "core/log.h"

namespace zv::bridge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFusionConfigFile = "Zelvo.fu";

bool make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The result rests on the folder being there, since create_directories returns false for one
  // that already existed.
  return !ec && fs::is_directory(dir, ec);
}

}  // namespace

std::optional<fs::path> old_bridge_dir() {
  const auto dir = davinci_bridge_dir();
  if (!dir) return std::nullopt;
  return dir->parent_path() / "KRALE_Bridge";
}

void remove_and_count(int& removed, const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A link whose target is gone counts as missing here and stays in place.
  if (ec || !fs::exists(st)) return;
  bool gone = false;
  if (fs::is_directory(st)) {
    fs::remove_all(path, ec);
    gone = !ec;
  } else if (fs::is_regular_file(st)) {
    gone = fs::remove(path, ec) && !ec;
  } else {
    return;
  }
  if (gone) {
    ++removed;
  } else {
    log_line(fmt::format("davinci: не убрать {} (занято — Resolve открыт?), попробую при следующем запуске",
                         path.string()));
  }
}

void install_resolve_integration() {
  std::error_code ec;
  const auto old_dir = old_bridge_dir();
  if (old_dir && fs::exists(*old_dir, ec)) fs::remove_all(*old_dir, ec);

  const auto bridge_dir = davinci_bridge_dir();
  const auto fusion = fusion_dir();
  // Fusion's folder is tested before make_dirs, which creates missing parents and would otherwise
  // build the Fusion folder itself.
  if (bridge_dir && fusion && fs::is_directory(*fusion, ec) && make_dirs(*bridge_dir)) {
    write_if_changed(*bridge_dir / bridge_file::bridge_script, bridge_script_text());
    if (const auto user_dir = user_data_dir(); user_dir && make_dirs(*user_dir)) {
      write_if_changed(*user_dir / kAutostartScript, autostart_script_text());
    }
    if (const fs::path config = *fusion / "Config"; make_dirs(config)) {
      write_if_changed(config / kFusionConfigFile, fusion_config_text());
    }
  }

  int removed = 0;
  if (bridge_dir) {
    // The removal at the top ignores its error, so this call finds the folder only if something
    // survived; it then counts or logs the second attempt.
    if (old_dir) remove_and_count(removed, *old_dir);
    remove_and_count(removed, *bridge_dir / bridge_file::effect_comps);
    remove_and_count(removed, *bridge_dir / bridge_file::base_comp);
  }
  for (const char* kind : {"effects", "generators", "titles"}) {
    if (const auto dir = app_template_dir(kind)) remove_and_count(removed, *dir);
  }
  if (removed > 0) {
    log_line(fmt::format("davinci: эффекты выключены — из DaVinci убрано {} шт. (шаблоны, .comp эффектов)", removed));
  }
}

}  // namespace zv::bridge
