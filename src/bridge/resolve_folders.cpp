/*
 * Works out Resolve's folders as a chain: support folder, Fusion folder, templates folder, then
 * the program's own folder for a kind. A step that finds nothing gives none to the steps after it,
 * unless a later one has its own override. Only the uninstall step deletes anything.
 */
#include "bridge/resolve_folders.h"

#include <cstdlib>
#include <string>

#include "core/settings_store.h"
#include "records/json.h"
#include "records/text.h"

namespace zv::bridge {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty text counts as unset.
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> resolve_support_dir() {
  if (auto dir = env_path("ZV_RESOLVE_SUPPORT_DIR")) return dir;
  const char* home = std::getenv("HOME");
  // An empty HOME would make a folder relative to wherever the program was started.
  if (!home || !*home || !json::is_utf8(home)) return std::nullopt;
  return fs::path(home) / ".local" / "share" / "DaVinciResolve";
}

std::optional<fs::path> fusion_dir() {
  if (auto dir = env_path("ZV_RESOLVE_FUSION_DIR")) return dir;
  const auto support = resolve_support_dir();
  if (!support) return std::nullopt;
  return *support / "Fusion";
}

std::optional<fs::path> resolve_templates_dir() {
  const Config c = load_config();
  // The stored setting wins over both environment variables, which are then not consulted here.
  if (c.resolve_templates_path) return fs::path(*c.resolve_templates_path);
  const auto fusion = fusion_dir();
  if (!fusion) return std::nullopt;
  return *fusion / "Templates";
}

std::optional<fs::path> app_template_dir(std::string_view kind) {
  const auto templates = resolve_templates_dir();
  if (!templates) return std::nullopt;
  const std::string lower = ascii_lower(kind);
  // Kinds other than these two, unknown words included, land in Effects.
  const char* folder = lower == "titles" ? "Titles" : lower == "generators" ? "Generators" : "Effects";
  return *templates / "Edit" / folder / "Zelvo Studio";
}

void uninstall_effect_templates() {
  for (const char* kind : {"effects", "generators", "titles"}) {
    const auto dir = app_template_dir(kind);
    std::error_code ec;
    // Only the innermost folder goes; its neighbours under Edit stay.
    if (dir && fs::exists(*dir, ec)) fs::remove_all(*dir, ec);
  }
}

}  // namespace zv::bridge
