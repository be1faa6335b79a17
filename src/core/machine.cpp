/*
 * Answers questions about the machine by parsing small text files below the given root. Each
 * public function reads its file afresh and passes the text to a line scanner, one for "key :
 * value" lines and one for os-release's "KEY=value" lines, or trims the whole text where the file
 * holds a single value. An unreadable file and a blank value both count as absent, which leads to
 * the next source or to an empty result. No state is kept between calls.
 */
#include "core/machine.h"

#include <sys/utsname.h>

#include <charconv>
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
  // Each pass cuts one line off the front of `text`; a last line without a newline leaves it
  // empty, which ends the loop.
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    const auto colon = line.find(':');
    // Splits at the first colon, so a value may hold colons itself. The trimmed key must match
    // whole and in case: "Model" does not match a "model name" line.
    if (colon == std::string_view::npos || trim_ascii_space(line.substr(0, colon)) != key) continue;
    const std::string_view value = trim_ascii_space(line.substr(colon + 1));
    // A blank value does not end the search; a later line with the same key can still answer.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// An os-release value: shell-style, optionally in single or double quotes.
std::string unquote(std::string_view value) {
  // The size check keeps a lone quote character from serving as both ends, which would make size()
  // - 2 wrap around.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped only before a double quote, backslash, dollar or backtick: a\$b\n
      // becomes a$b\n, its second backslash kept.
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
    // The key is compared untrimmed up to the equals sign, so "VERSION" does not match a
    // VERSION_ID line.
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    std::string value = unquote(trim_ascii_space(line.substr(eq + 1)));
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

// The first os-release file there is (/etc, else /usr/lib).
std::optional<std::string> os_release_text(const std::filesystem::path& root) {
  // The first readable file decides alone: a key it lacks is not looked up in the second one.
  for (const char* place : {"etc/os-release", "usr/lib/os-release"}) {
    if (auto text = read_file(root / place)) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> machine_uuid(const std::filesystem::path& root) {
  for (const char* place : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
    const auto text = read_file(root / place);
    if (!text) continue;
    // `id` points into `text`, which lives for this pass only, hence the copy on return.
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
  const auto text = os_release_text(root);
  if (!text) return {};
  // VERSION_ID="" counts as absent here, so VERSION gets its turn.
  if (auto version = os_release_value(*text, "VERSION_ID")) return *version;
  if (auto version = os_release_value(*text, "VERSION")) return *version;
  return {};
}

std::optional<std::string> kernel_name(const std::filesystem::path& root) {
  if (const auto text = read_file(root / "proc/sys/kernel/ostype")) {
    const std::string_view name = trim_ascii_space(*text);
    if (!name.empty()) return std::string(name);
  }
  // For any other root the running kernel must not answer, or a fake tree would report the real
  // machine's name.
  if (root != "/") return std::nullopt;
  utsname names{};
  if (uname(&names) != 0) return std::nullopt;
  const std::string_view name = trim_ascii_space(names.sysname);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> cpu_model_name(const std::filesystem::path& root) {
  const auto text = read_file(root / "proc/cpuinfo");
  if (!text) return std::nullopt;
  if (auto model = colon_value(*text, "model name")) return model;
  return colon_value(*text, "Model");
}

std::optional<std::uint64_t> total_memory_bytes(const std::filesystem::path& root) {
  const auto text = read_file(root / "proc/meminfo");
  if (!text) return std::nullopt;
  const auto value = colon_value(*text, "MemTotal");  // "16318412 kB"
  if (!value) return std::nullopt;
  std::uint64_t kibibytes = 0;
  // Parsing stops at the first non-digit, leaving `end` at the space before "kB"; a number too
  // large for 64 bits sets `fault`.
  const auto [end, fault] = std::from_chars(value->data(), value->data() + value->size(), kibibytes);
  if (fault != std::errc() || end == value->data()) return std::nullopt;
  const std::string_view unit = trim_ascii_space(std::string_view(end, value->data() + value->size() - end));
  // The bound keeps the multiplication from wrapping. "16318412 kB" passes and gives 16710053888
  // bytes.
  if (unit != "kB" || kibibytes > UINT64_MAX / 1024) return std::nullopt;
  return kibibytes * 1024;
}

std::string os_pretty_name(const std::filesystem::path& root) {
  const auto text = os_release_text(root);
  if (!text) return {};
  return os_release_value(*text, "PRETTY_NAME").value_or("");
}

}  // namespace zv
