#include "core/machine.h"

#include <string_view>

#include "records/files.h"
#include "records/text.h"

namespace zv {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// "key : value" lines as in /proc/cpuinfo: the first value of that key.
std::optional<std::string> colon_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim_ascii_space(line.substr(0, colon)) != key) continue;
    const std::string_view value = trim_ascii_space(line.substr(colon + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// An os-release value: shell-style, optionally in single or double quotes.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() && std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos)
        ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = trim_ascii_space(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    std::string value = unquote(trim_ascii_space(line.substr(eq + 1)));
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> machine_uuid(const std::filesystem::path& root) {
  for (const char* place : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
    const auto text = read_file(root / place);
    if (!text) continue;
    const std::string_view id = trim_ascii_space(*text);
    // systemd writes "uninitialized" there until the first boot has finished.
    if (id.empty() || id == "uninitialized") continue;
    return std::string(id);
  }
  return std::nullopt;
}

std::optional<std::string> cpu_vendor(const std::filesystem::path& root) {
  const auto text = read_file(root / "proc/cpuinfo");
  if (!text) return std::nullopt;
  if (auto vendor = colon_value(*text, "vendor_id")) return vendor;
  return colon_value(*text, "CPU implementer");
}

std::string os_product_version(const std::filesystem::path& root) {
  for (const char* place : {"etc/os-release", "usr/lib/os-release"}) {
    const auto text = read_file(root / place);
    if (!text) continue;
    if (auto version = os_release_value(*text, "VERSION_ID")) return *version;
    if (auto version = os_release_value(*text, "VERSION")) return *version;
    return {};
  }
  return {};
}

}  // namespace zv
