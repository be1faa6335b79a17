// The stand-in Resolve process (tests/support/fake-resolve/resolve-standin): a LuaJIT host that runs
// the bridge the program installed, as Resolve would, under a process name other than Resolve's so
// that tests reading the real process list at the same time do not see it. Stopped when this ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/task_runner.h"
#include "platform/child_process.h"
#include "tests/support/temp_home.h"

namespace zv::testing {

class ResolveStandIn {
 public:
  static std::filesystem::path fake_dir() { return std::filesystem::path(ZV_SOURCE_DIR) / "tests/support/fake-resolve"; }

  // Clears what would point the bridge elsewhere and makes the Fusion folder the installer looks for.
  static void prepare_home(TempHome& home) {
    for (const char* v : {"ZV_FUSCRIPT", "ZV_RESOLVE_FUSION_DIR", "ZV_RESOLVE_SUPPORT_DIR", "ZV_FAKE_RESOLVE_SCENARIO",
                          "ZV_FAKE_RESOLVE_LIVE", "XDG_CONFIG_HOME"}) {
      home.unset_env(v);
    }
    std::filesystem::create_directories(home.path() / ".local/share/DaVinciResolve/Fusion");
  }

  explicit ResolveStandIn(std::filesystem::path host_dir) : host_dir_(std::move(host_dir)) {}
  ResolveStandIn(const ResolveStandIn&) = delete;
  ResolveStandIn& operator=(const ResolveStandIn&) = delete;
  ~ResolveStandIn() { stop(); }

  // Starts it with a scenario of fake-resolve/scenarios ("" for the plain world); what it printed
  // when it did not start.
  std::optional<std::string> start(const std::string& scenario) {
    std::string out;
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    spec.args = {"start", host_dir_.string(), "--name", "zvfakeresolve", "--host",
                 scenario.empty() ? std::string() : (fake_dir() / "scenarios" / scenario).string(), "--lifetime", "300"};
    spec.deadline = std::chrono::seconds(30);
    const auto ran = platform::run_child(spec, [&](std::string_view line) { out = line; }, {});
    // It prints its pid first on the line.
    if (!ran || !ran->success() || out.empty() || out[0] < '0' || out[0] > '9') {
      return out.empty() ? std::string("the stand-in printed nothing") : out;
    }
    pid_ = static_cast<pid_t>(std::stol(out));
    return std::nullopt;
  }

  void stop() {
    if (pid_ == 0) return;
    platform::ChildSpec spec;
    spec.program = fake_dir() / "resolve-standin";
    spec.args = {"stop", host_dir_.string()};
    spec.deadline = std::chrono::seconds(30);
    (void)platform::run_child(spec, {}, {});
    pid_ = 0;
  }

  pid_t pid() const { return pid_; }
  const std::filesystem::path& host_dir() const { return host_dir_; }

  // The process list as the bridge's liveness check reads it: the stand-in alone, named as Resolve.
  bridge::ProcessSource processes() const {
    return [pid = pid_]() -> std::optional<std::vector<bridge::ProcessEntry>> {
      auto all = bridge::process_snapshot();
      if (!all) return all;
      std::erase_if(*all, [pid](const bridge::ProcessEntry& p) { return p.pid != pid; });
      for (auto& p : *all) p.name = std::string(bridge::kResolveProcessName);
      return all;
    };
  }

  // Task options that talk to it, with limits generous enough for a loaded machine to start the
  // script host and the bridge.
  bridge::TaskOptions task_options(bridge::TaskChannel& channel) const {
    bridge::TaskOptions o;
    o.channel = &channel;
    o.processes = processes();
    o.host_wait = std::chrono::seconds(60);
    o.kick_heartbeat_wait = std::chrono::seconds(60);
    o.pickup_limit = std::chrono::seconds(60);
    return o;
  }

 private:
  std::filesystem::path host_dir_;
  pid_t pid_ = 0;
};

}  // namespace zv::testing
