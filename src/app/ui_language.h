#pragma once
// The language the pages show, as the native side keeps it. The pages' own choice ("app_lang")
// lives in the web view's storage, out of reach before a window exists, so every `set_tray_lang`
// also leaves it in "ui_lang" in the app data folder, for what the program says before any page
// runs (a start that cannot reach the desktop).

#include <filesystem>

namespace zv {

enum class UiLanguage { russian, english };

// Russian unless the file says English (missing, unreadable or anything else: Russian).
UiLanguage stored_ui_language(const std::filesystem::path& app_dir);
// Writes the file (through a temporary sibling) when it says something else. A failure leaves the
// old word, which only a message at a failed start reads.
void store_ui_language(const std::filesystem::path& app_dir, UiLanguage language);

}  // namespace zv
