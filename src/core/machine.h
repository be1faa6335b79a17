#pragma once
// Machine facts read from the system's files. Each takes the folder that stands for "/", so tests
// can feed a fake tree; the same machine always gives the same texts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zv {

// The machine identifier of /etc/machine-id, else /var/lib/dbus/machine-id; trimmed, never empty.
std::optional<std::string> machine_uuid(const std::filesystem::path& root = "/");

// The processor's first "vendor_id" in /proc/cpuinfo; where there is none (ARM), its first
// "CPU implementer". Trimmed, never empty.
std::optional<std::string> cpu_vendor(const std::filesystem::path& root = "/");

// The kernel's name as uname gives it ("Linux"): /proc/sys/kernel/ostype, else, for the real
// root, uname(2). Trimmed, never empty.
std::optional<std::string> kernel_name(const std::filesystem::path& root = "/");

// The first processor's "model name" in /proc/cpuinfo; where there is none (ARM boards), its
// first "Model". Trimmed, never empty.
std::optional<std::string> cpu_model_name(const std::filesystem::path& root = "/");

// MemTotal of /proc/meminfo, in bytes.
std::optional<std::uint64_t> total_memory_bytes(const std::filesystem::path& root = "/");

// PRETTY_NAME of os-release ("Debian GNU/Linux 12 (bookworm)"), unquoted; empty when absent.
std::string os_pretty_name(const std::filesystem::path& root = "/");

// VERSION_ID of os-release (/etc/os-release, else /usr/lib/os-release), else VERSION, unquoted;
// empty when neither is there.
std::string os_product_version(const std::filesystem::path& root = "/");

}  // namespace zv
