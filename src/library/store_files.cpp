#include "library/store_files.h"

#include <sys/stat.h>

#include <mutex>

#include "core/store_files.h"
#include "records/files.h"

namespace zv::library {

namespace {

// One save at a time: two writers of one store (a command and the sync thread) must never share
// the temporary sibling.
std::mutex& save_lock() {
  static std::mutex lock;
  return lock;
}

// Whatever the load would refuse is kept: the same reading decides.
void keep_rejected(const std::filesystem::path& file, const StoreCheck& still_reads, std::uint64_t max_bytes) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return;
  auto current = read_store_file(file, max_bytes);
  if (current && (current->empty() || still_reads(*current))) return;
  keep_rejected_store(file);
}

}  // namespace

Result<std::string> read_store_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
  return files::read_regular_file(file, max_bytes);
}

Status replace_store_file(const std::filesystem::path& file, std::string_view text, const StoreCheck& still_reads,
                          std::uint64_t max_bytes) {
  std::lock_guard hold(save_lock());
  (void)files::create_private_folders(file.parent_path());  // a failure shows in the write
  if (still_reads) keep_rejected(file, still_reads, max_bytes);
  return files::write_file_atomic(file, text, files::FileMode::owner_only);
}

}  // namespace zv::library
