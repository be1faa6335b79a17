#pragma once
// A temporary home whose studio data folder holds the fake helper service (as
// helper/vidazodi/vidazodi) and a model set of empty files, with the fake's records read back.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/data_dirs.h"
#include "records/json.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::testing {

inline const std::vector<std::string>& model_files() {
  static const std::vector<std::string> files{"clap_audio_int8.onnx", "clap_text_int8.onnx", "clap.json",
                                              "clap_mel.npy", "clap_labels.npz", "clap_tok/tokenizer.json"};
  return files;
}

class HelperHome {
 public:
  HelperHome() : studio_(*studio_data_dir()) {
    std::filesystem::create_directories(studio_ / "helper" / "vidazodi");
    std::filesystem::create_symlink(std::filesystem::path(ZV_SOURCE_DIR) / "tests/support/fake_vidazodi.py",
                                    studio_ / "helper" / "vidazodi" / "vidazodi");
    for (const auto& name : model_files()) touch(studio_ / "models" / name);
  }

  const std::filesystem::path& studio() const { return studio_; }
  TempHome& home() { return home_; }

  static void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).flush();
  }

  // Each line the fake read, as sent.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::ifstream in(studio_ / "fake_helper_requests.log", std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // What the fake recorded at its latest start.
  json::Value start_record() const {
    return json::parse_json(read_text(studio_ / "fake_helper_start.json")).value();
  }

  // A sound folder with these files (empty files; the fake reads only names).
  std::filesystem::path sound_folder(const std::string& name, const std::vector<std::string>& files) {
    const auto folder = home_.path() / name;
    for (const auto& f : files) touch(folder / f);
    return folder;
  }

 private:
  TempHome home_;
  std::filesystem::path studio_;
};

// Whether `pid` is gone for good: no process and no zombie left.
inline bool is_reaped(int pid) {
  const auto stat = std::filesystem::path("/proc") / std::to_string(pid) / "stat";
  for (int i = 0; i < 100; ++i) {
    std::ifstream in(stat);
    std::string text;
    if (!std::getline(in, text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace zv::testing
