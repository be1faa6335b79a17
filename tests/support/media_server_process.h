#pragma once
// The loopback media server of media_server.py as a child process, for C++ tests: it serves the
// files of a folder on 127.0.0.1 (byte ranges, "?status=" refusals, "?delay_ms=" slowness),
// makes what the options ask for first (--clip, --storyboard, --sheets), and logs every request.
// It stops when this object goes (its standard input closes).
//
//   MediaServerProcess media(folder, {"--sheets", "sheet", "10"});
//   media.base()   // "http://127.0.0.1:PORT"; media.requests() for what was asked

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "records/json.h"

namespace zv::testing {

class MediaServerProcess {
 public:
  explicit MediaServerProcess(std::filesystem::path folder, std::vector<std::string> options = {})
      : folder_(std::move(folder)), log_(folder_.parent_path() / (folder_.filename().string() + "-requests.jsonl")) {
    std::filesystem::create_directories(folder_);
    platform::ChildSpec spec;
    spec.program = "python3";
    spec.args = {std::string(ZV_SOURCE_DIR) + "/tests/support/media_server.py", folder_.string(), "--log", log_.string()};
    spec.args.insert(spec.args.end(), options.begin(), options.end());
    spec.stdin_mode = platform::StdinMode::pipe;
    spec.env["PYTHONDONTWRITEBYTECODE"] = "1";
    auto child = platform::spawn_child(spec);
    if (!child) throw std::runtime_error("media server: " + child.error());
    child_.emplace(std::move(child).value());
    // ffmpeg makes the files first; the base URL is the first line on standard output.
    for (;;) {
      auto read = child_->read_line(std::chrono::seconds(120));
      if (read.kind != platform::ChildRead::Kind::line) throw std::runtime_error("media server did not start");
      if (read.stream == platform::ChildStream::stdout_stream && read.text.starts_with("http://")) {
        base_ = read.text;
        break;
      }
    }
  }
  ~MediaServerProcess() {
    if (!child_) return;
    child_->close_stdin();
    if (!child_->await_exit(std::chrono::seconds(5))) child_->kill_group();
    (void)child_->wait();
  }
  MediaServerProcess(const MediaServerProcess&) = delete;
  MediaServerProcess& operator=(const MediaServerProcess&) = delete;

  const std::string& base() const { return base_; }
  const std::filesystem::path& folder() const { return folder_; }
  // base/media/NAME (NAME as given: the caller escapes it).
  std::string media_url(const std::string& name) const { return base_ + "/media/" + name; }

  // Every request so far, oldest first: {"method", "path", "query", "range", "headers"}.
  std::vector<json::Value> requests() const {
    std::vector<json::Value> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (auto v = json::parse_json(line)) out.push_back(std::move(v).value());
    }
    return out;
  }
  // How many requests asked for this path.
  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r["path"] == path ? 1 : 0;
    return n;
  }
  void forget_requests() const {
    std::error_code ec;
    std::filesystem::remove(log_, ec);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path log_;
  std::optional<platform::ChildProcess> child_;
  std::string base_;
};

}  // namespace zv::testing
