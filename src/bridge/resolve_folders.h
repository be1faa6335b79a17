#pragma once
// Where DaVinci Resolve keeps its support and Fusion folders on this machine, and the program's own
// template folders inside them.
//
// Resolve for Linux keeps its per-user support folder at $HOME/.local/share/DaVinciResolve (the
// macOS "Library/Application Support/Blackmagic Design/DaVinci Resolve" and the Windows
// "%APPDATA%\Blackmagic Design\DaVinci Resolve" both map to it) and its Fusion folder inside it, at
// .../DaVinciResolve/Fusion. ZV_RESOLVE_SUPPORT_DIR names another support folder and
// ZV_RESOLVE_FUSION_DIR another Fusion folder (tests, unusual installs). Only the HOME variable
// counts as the home folder here, as Resolve itself does: unset, empty or not UTF-8 gives none.
// Nothing here creates a folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zv::bridge {

// Resolve's per-user support folder; none without a home folder.
std::optional<std::filesystem::path> resolve_support_dir();
// The Fusion folder: ZV_RESOLVE_FUSION_DIR, else <support>/Fusion; none without a home folder.
std::optional<std::filesystem::path> fusion_dir();
// `resolve_templates_path` of the settings exactly as stored when set, else <Fusion>/Templates.
std::optional<std::filesystem::path> resolve_templates_dir();
// <Templates>/Edit/{Titles|Generators|Effects}/Zelvo Studio for the kind (case-insensitive).
std::optional<std::filesystem::path> app_template_dir(std::string_view kind);
// Removes the program's effect, generator and title folders; failures are ignored.
void uninstall_effect_templates();

}  // namespace zv::bridge
