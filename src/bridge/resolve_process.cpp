/*
 * Lists the running processes by walking the numeric folders of /proc and reading the name and
 * executable link of each.
 */
#include "bridge/resolve_process.h"

#include <cctype>

#include "records/files.h"

namespace zv::bridge {

namespace fs = std::filesystem;

std::optional<std::vector<ProcessEntry>> process_snapshot() {
  std::error_code ec;
  fs::directory_iterator it("/proc", ec);
  if (ec) return std::nullopt;
  std::vector<ProcessEntry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string id = it->path().filename().string();
    // Nine digits at most keep the number below 2^31, so neither std::stol nor the cast to pid_t
    // can overflow.
    if (id.empty() || id.size() > 9) continue;
    bool digits = true;
    for (char c : id) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits) continue;
    auto comm = files::read_file(it->path() / "comm");
    if (!comm) continue;
    ProcessEntry e;
    e.pid = static_cast<pid_t>(std::stol(id));
    e.name = std::move(*comm);
    while (!e.name.empty() && e.name.back() == '\n') e.name.pop_back();
    std::error_code link_ec;
    // An unreadable link, as for another user's process, leaves exe empty but keeps the entry.
    fs::path exe = fs::read_symlink(it->path() / "exe", link_ec);
    if (!link_ec) e.exe = std::move(exe);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace zv::bridge
