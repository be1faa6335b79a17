#include "library/store_files.h"

#include <mutex>

#include "core/log.h"
#include "records/files.h"

namespace zv::library {

namespace {

// One save at a time: two writers of one store (a command and the sync thread) must never share
// the temporary sibling.
std::mutex& save_lock() {
  static std::mutex lock;
  return lock;
}

void keep_rejected(const std::filesystem::path& file, const StoreCheck& still_reads) {
  auto current = files::read_file(file);
  if (!current || current->empty() || still_reads(*current)) return;
  std::filesystem::path bad = file;
  bad += ".bad";
  if (files::rename_file(file, bad)) {
    const std::string name = file.filename().string();
    log_line(name + " не прочитался, сохранён как " + name + ".bad");
  }
}

}  // namespace

Status replace_store_file(const std::filesystem::path& file, std::string_view text, const StoreCheck& still_reads) {
  std::lock_guard hold(save_lock());
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);  // a failure shows in the write
  if (still_reads) keep_rejected(file, still_reads);
  return files::write_file_atomic(file, text);
}

}  // namespace zv::library
