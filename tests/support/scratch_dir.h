/*
 * The folder exists exactly as long as its ScratchDir, so a path taken from path() must not be
 * used after that object ends; read_text works on any file.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards; and reading a file whole.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zv::testing {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "zv-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Links in the temporary folder's path are resolved, so path() compares equal to other
    // canonical paths.
    path_ = std::filesystem::canonical(pattern);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file and one that cannot be opened both give "".
  text << in.rdbuf();
  return text.str();
}

}  // namespace zv::testing
