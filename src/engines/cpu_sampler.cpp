/*
 * Reads a process's total processor time from /proc and turns two successive readings into a load
 * percentage. ProcCpuSampler keeps the last reading for each pid, so a result covers the time
 * since the previous successful sample() of that pid.
 */
#include "engines/cpu_sampler.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace zv::engines {

std::optional<double> process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // After the name: state (3), ppid ... utime is field 14 and stime field 15 of the whole line.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoull(field);
    if (number == 15) stime = std::stoull(field);
  }
  // A line with fewer than 15 fields leaves the stream failed, so it gives none instead of a
  // partial sum.
  if (!fields) return std::nullopt;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(ticks);
}

std::optional<double> ProcCpuSampler::sample(pid_t pid) {
  const std::optional<double> now_cpu = process_cpu_seconds(pid);
  if (!now_cpu) {
    // Forgotten, so that a later process with the same pid starts a fresh measurement.
    previous_.erase(pid);
    return std::nullopt;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto found = previous_.find(pid);
  double percent = 0;
  if (found != previous_.end()) {
    const double wall = std::chrono::duration<double>(now - found->second.at).count();
    // For example, 1.5 s of processor time over 3 s gives 50.
    if (wall > 0) percent = (*now_cpu - found->second.cpu_seconds) / wall * 100.0;
    // A reused pid can show less time than the old process had, which would give a negative load.
    if (percent < 0) percent = 0;
  }
  previous_[pid] = Previous{*now_cpu, now};
  return percent;
}

}  // namespace zv::engines
