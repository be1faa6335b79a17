#pragma once
// Tool folders for the link downloader's tests: a stand-in yt-dlp (a shell script padded past
// the ready test's size) and deno, installed or staged in a scratch link-download folder.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "records/files.h"

namespace zv::linkdl::testing {

// A shell script of `body` padded with comment lines to at least `bytes`.
inline void write_script(const std::filesystem::path& path, const std::string& body, std::size_t bytes) {
  std::string text = "#!/bin/sh\n" + body + "\n";
  while (text.size() < bytes) text += "# " + std::string(78, 'x') + "\n";
  std::filesystem::create_directories(path.parent_path());
  (void)files::write_file(path, text);
  ::chmod(path.c_str(), 0755);
}

// A yt-dlp build in `folder` (ytdlp or ytdlp.new) whose "--version" prints `version`.
inline void write_ytdlp_build(const std::filesystem::path& folder, const std::string& version, const std::string& sha) {
  write_script(folder / "yt-dlp_macos", "echo " + version, 100001);
  std::filesystem::create_directories(folder / "_internal");
  if (!sha.empty()) (void)files::write_file(folder / ".sha", sha + "\n");
}

inline void write_deno(const std::filesystem::path& work_dir, std::size_t bytes = 1000001) {
  std::filesystem::create_directories(work_dir);
  (void)files::write_file(work_dir / "deno", std::string(bytes, 'd'));
}

}  // namespace zv::linkdl::testing
