#pragma once
// How much processor time one process used since the previous look at it, in per cent of one
// hardware thread (200 is two threads kept busy), from /proc/<pid>/stat.
//
// Threads: one sampler belongs to one thread.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace zv::engines {

class CpuSampler {
 public:
  virtual ~CpuSampler() = default;
  // None when the process no longer exists. The first look at a process gives 0 and starts its
  // measurement.
  virtual std::optional<double> sample(pid_t pid) = 0;
};

class ProcCpuSampler : public CpuSampler {
 public:
  std::optional<double> sample(pid_t pid) override;

 private:
  struct Previous {
    double cpu_seconds = 0;
    std::chrono::steady_clock::time_point at{};
  };
  std::map<pid_t, Previous> previous_;
};

// The user and system time a process used so far, in seconds; none when it cannot be read.
std::optional<double> process_cpu_seconds(pid_t pid);

}  // namespace zv::engines
