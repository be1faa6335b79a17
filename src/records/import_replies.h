#pragma once
// What the sound library's drop scan and import answer: the drop report (sfx_drop_scan), the
// import reply (sfx_import_files) and the "sfx-import-progress" event. Write-only forms; the
// key orders are the pages' and tests compare the text.

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace zv {

// {dir, added, same, failed, new_paths, paths, source_added}
struct ImportReply {
  std::string dir;
  std::uint64_t added = 0;
  std::uint64_t same = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> new_paths;
  std::vector<std::string> paths;
  bool source_added = false;

  static const rec::Schema<ImportReply>& schema();
};

// "sfx-import-progress": {done, total}, after each file.
struct ImportProgressEvent {
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  static const rec::Schema<ImportProgressEvent>& schema();
};

// A dropped folder that holds sounds: {path, name, n, known}.
struct DropScanFolder {
  std::string path;  // as dropped
  std::string name;  // its last name as UTF-8
  std::uint64_t n = 0;
  bool known = false;  // already in the library

  static const rec::Schema<DropScanFolder>& schema();
};

// {folders, files, videos, known_files, skipped, sources, import_on, import_dir, long, short}
struct DropScanReport {
  std::vector<DropScanFolder> folders;
  std::vector<std::string> files;
  std::uint64_t videos = 0;
  std::uint64_t known_files = 0;
  std::uint64_t skipped = 0;
  std::uint64_t sources = 0;
  bool import_on = false;
  std::string import_dir;
  std::uint64_t long_count = 0;   // "long": probed samples of 30 s or more
  std::uint64_t short_count = 0;  // "short"

  static const rec::Schema<DropScanReport>& schema();
};

}  // namespace zv
