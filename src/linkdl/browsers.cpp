/*
 * Tests a fixed table of browser folders against the user's configuration and home folders.
 * installed_browsers resolves both bases once per call and then walks kBrowsers, so reordering the
 * table reorders the result.
 */
#include "linkdl/browsers.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/folders.h"

namespace zv::linkdl {

namespace {

enum class Base { config, home };

struct Browser {
  std::string_view name;
  Base base;
  std::string_view folder;
};

constexpr Browser kBrowsers[] = {
    {"chrome", Base::config, "google-chrome"},
    {"chromium", Base::config, "chromium"},
    {"firefox", Base::home, ".mozilla/firefox"},
    {"brave", Base::config, "BraveSoftware/Brave-Browser"},
    {"edge", Base::config, "microsoft-edge"},
    {"opera", Base::config, "opera"},
    {"vivaldi", Base::config, "vivaldi"},
};

}  // namespace

std::vector<std::string> installed_browsers() {
  const std::optional<std::filesystem::path> config = xdg_config_home();
  const std::optional<std::filesystem::path> home = home_dir();
  std::vector<std::string> out;
  for (const auto& browser : kBrowsers) {
    const auto& base = browser.base == Base::config ? config : home;
    // A base that cannot be determined drops only its own entries: without a home folder firefox
    // is skipped and the others are still tested.
    if (!base) continue;
    // The error code overload keeps a failing lookup from throwing.
    std::error_code ec;
    if (std::filesystem::exists(*base / browser.folder, ec)) out.emplace_back(browser.name);
  }
  return out;
}

}  // namespace zv::linkdl
