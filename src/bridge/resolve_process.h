#pragma once
// The running processes as /proc shows them, and how the bridge recognises Resolve among them.
// macOS's process named "Resolve" is Resolve for Linux's process named "resolve" (its executable is
// /opt/resolve/bin/resolve). Callable from any thread.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::bridge {

inline constexpr std::string_view kResolveProcessName = "resolve";

struct ProcessEntry {
  pid_t pid = 0;
  std::string name;                         // /proc/<pid>/comm without its line feed
  std::optional<std::filesystem::path> exe; // /proc/<pid>/exe when it can be read
};

// None when /proc cannot be listed at all; processes that end while being read are left out.
std::optional<std::vector<ProcessEntry>> process_snapshot();

// Where the process list comes from; tests give their own.
using ProcessSource = std::function<std::optional<std::vector<ProcessEntry>>()>;

}  // namespace zv::bridge
