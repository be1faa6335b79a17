#pragma once
// tests/support/media_server.py run for a C++ test or benchmark: the folder's files served on
// 127.0.0.1 with byte ranges under /media/ (with its query options: ?status=403&body=..., ?no_type=1,
// ?delay_ms=...), each request logged as a JSON line when a log file is given. Stopped by closing
// its standard input.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/json.h"

namespace zv::testing {

class MediaServerProcess {
 public:
  explicit MediaServerProcess(const std::filesystem::path& folder, const std::filesystem::path& log = {}) : log_(log) {
    int to_server[2];
    int from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/support/media_server.py";
    std::vector<std::string> args = {"python3", script, folder.string()};
    if (!log.empty()) args.insert(args.end(), {"--log", log.string()});
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_server[0], 0);
      ::dup2(from_server[1], 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    stdin_fd_ = to_server[1];
    FILE* out = ::fdopen(from_server[0], "r");
    char line[256] = {};
    if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr) {
      if (out) std::fclose(out);
      stop();
      throw std::runtime_error("the media server did not start");
    }
    std::fclose(out);
    base_ = line;
    while (!base_.empty() && (base_.back() == '\n' || base_.back() == '\r')) base_.pop_back();
  }
  ~MediaServerProcess() { stop(); }
  MediaServerProcess(const MediaServerProcess&) = delete;
  MediaServerProcess& operator=(const MediaServerProcess&) = delete;

  // "http://127.0.0.1:<port>"
  const std::string& base() const { return base_; }
  std::string url(const std::string& path) const { return base_ + path; }

  // The logged requests, oldest first.
  std::vector<json::Value> requests() const {
    std::vector<json::Value> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (auto v = json::parse_json(line)) out.push_back(*v);
    }
    return out;
  }
  void clear_log() const { std::ofstream(log_, std::ios::trunc); }

  void stop() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  std::filesystem::path log_;
  std::string base_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

}  // namespace zv::testing
