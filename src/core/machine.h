#pragma once
// Machine facts read from the system's files. Each takes the folder that stands for "/", so tests
// can feed a fake tree; the same machine always gives the same texts.

#include <filesystem>
#include <optional>
#include <string>

namespace zv {

// The machine identifier of /etc/machine-id, else /var/lib/dbus/machine-id; trimmed, never empty.
std::optional<std::string> machine_uuid(const std::filesystem::path& root = "/");

// The processor's first "vendor_id" in /proc/cpuinfo; where there is none (ARM), its first
// "CPU implementer". Trimmed, never empty.
std::optional<std::string> cpu_vendor(const std::filesystem::path& root = "/");

// VERSION_ID of os-release (/etc/os-release, else /usr/lib/os-release), else VERSION, unquoted;
// empty when neither is there.
std::string os_product_version(const std::filesystem::path& root = "/");

}  // namespace zv
