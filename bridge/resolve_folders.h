#pragma once
// Where DaVinci Resolve keeps its Fusion support folder on this machine, and the program's own
// template folders inside it. Resolve for Linux keeps them under ~/.local/share/DaVinciResolve;
// ZV_RESOLVE_FUSION_DIR names another Fusion folder (tests, unusual installs).

#include <filesystem>
#include <optional>
#include <string_view>

namespace zv::bridge {

// The Fusion folder; none without a home folder.
std::optional<std::filesystem::path> fusion_dir();
// `resolve_templates_path` of the settings when set, else <Fusion>/Templates.
std::optional<std::filesystem::path> resolve_templates_dir();
// <Templates>/Edit/{Titles|Generators|Effects}/Zelvo Studio for the kind (case-insensitive).
std::optional<std::filesystem::path> app_template_dir(std::string_view kind);
// Removes the program's effect, generator and title folders; failures are ignored.
void uninstall_effect_templates();

}  // namespace zv::bridge
