/*
 * Builds template paths in steps, each resting on the one before: Fusion folder, templates folder,
 * then the program's folder for one kind. An empty result at any step is passed up, and removal
 * skips it. Settings are loaded afresh on each lookup, so a changed templates path takes effect at
 * the next call.
 */
#include "bridge/resolve_folders.h"

#include <cstdlib>
#include <string>

#include "main/settings_store.h"
#include "platform/folders.h"

namespace zv::bridge {

namespace fs = std::filesystem;

std::optional<fs::path> fusion_dir() {
  // A variable set to an empty string counts as unset.
  if (const char* dir = std::getenv("ZV_RESOLVE_FUSION_DIR"); dir && *dir) return fs::path(dir);
  const auto home = platform::home_dir();
  if (!home) return std::nullopt;
  return *home / ".local/share/DaVinciResolve/Fusion";
}

std::optional<fs::path> resolve_templates_dir() {
  const Config c = load_config();
  if (c.resolve_templates_path) return fs::path(*c.resolve_templates_path);
  const auto fusion = fusion_dir();
  if (!fusion) return std::nullopt;
  return *fusion / "Templates";
}

std::optional<fs::path> app_template_dir(std::string_view kind) {
  const auto templates = resolve_templates_dir();
  if (!templates) return std::nullopt;
  std::string lower(kind);
  for (auto& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  // An unrecognised kind falls through to Effects rather than failing.
  const char* folder = lower == "titles" ? "Titles" : lower == "generators" ? "Generators" : "Effects";
  return *templates / "Edit" / folder / "Zelvo Studio";
}

void uninstall_effect_templates() {
  for (const char* kind : {"effects", "generators", "titles"}) {
    const auto dir = app_template_dir(kind);
    std::error_code ec;
    if (dir && fs::exists(*dir, ec)) fs::remove_all(*dir, ec);
  }
}

}  // namespace zv::bridge
