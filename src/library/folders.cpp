#include "library/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/data_dirs.h"
#include "core/settings_store.h"
#include "library/store_files.h"
#include "records/files.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

Error os_failure(int err = errno) { return error(files::os_error(err)); }

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry names of a folder ("." and ".." left out); entries that cannot be read are skipped.
Result<std::vector<std::string>> list_names(const fs::path& folder) {
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return os_failure();
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status copy_bytes(int from, int to) {
  // A clone shares the blocks where the file system can; otherwise the kernel copies.
  if (::ioctl(to, FICLONE, from) == 0) return {};
  bool kernel_copy = true;
  for (;;) {
    if (kernel_copy) {
      const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (n == 0) return {};
      if (n > 0) continue;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
        kernel_copy = false;
        continue;
      }
      return os_failure();
    }
    char buf[1 << 16];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_failure();
      }
      done += w;
    }
  }
}

// Copies contents and permission bits into a new file; an existing target is refused, and a
// failed copy leaves no target behind (it would otherwise block every later move of that name).
Status copy_new_file(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return os_failure();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return os_failure();
  const mode_t mode = st.st_mode & 07777;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.get() < 0) return os_failure();
  Status result = copy_bytes(in.get(), out.get());
  if (result && ::fchmod(out.get(), mode) != 0) result = os_failure();
  if (::close(out.release()) != 0 && result) result = os_failure();
  if (!result) ::unlink(to.c_str());
  return result;
}

enum class RenameOutcome { moved, target_exists, failed };

RenameOutcome rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return RenameOutcome::moved;
  if (errno == EEXIST) return RenameOutcome::target_exists;
  if (errno == EINVAL) {
    // The file system cannot refuse to replace; the caller checked that `to` was absent.
    if (::rename(from.c_str(), to.c_str()) == 0) return RenameOutcome::moved;
  }
  return RenameOutcome::failed;
}

}  // namespace

std::string export_folder(const Config& config) {
  if (config.export_path) return *config.export_path;
  return path_text(music_app_dir());
}

std::string get_export_path() { return export_folder(load_config()); }

std::string import_folder(const Config& config, bool music) {
  const fs::path base(export_folder(config));
  return path_text(base / (music ? "Добавленная музыка" : "Добавленные звуки"));
}

std::string previews_folder() {
  const auto dir = app_data_dir();
  return dir ? path_text(*dir / "previews") : std::string();
}

std::vector<StorageFolder> library_storage_folders() {
  std::vector<StorageFolder> out;
  if (const auto music = cloud_music_dir()) out.push_back({*music / "files", "Music"});
  if (const auto sound = cloud_sound_dir()) out.push_back({*sound / "files", "Sound FX"});
  return out;
}

std::uint64_t folder_size(const fs::path& folder) {
  auto names = list_names(folder);
  if (!names) return 0;
  std::uint64_t total = 0;
  for (const std::string& name : *names) {
    const fs::path entry = folder / name;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    total += S_ISDIR(st.st_mode) ? folder_size(entry) : static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

LibraryStoreInfo library_store_info(const std::vector<StorageFolder>& folders) {
  LibraryStoreInfo info;
  for (const StorageFolder& f : folders) {
    struct stat st {};
    if (::lstat(f.folder.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    std::error_code ec;
    std::string target = fs::read_symlink(f.folder, ec).native();
    if (ec) continue;
    while (target.size() > 1 && target.ends_with('/')) target.pop_back();
    const fs::path t(target);
    if (!t.has_relative_path()) continue;  // "/" or empty: no parent
    info.path = path_text(t.parent_path());
    break;
  }
  for (const StorageFolder& f : folders) {
    struct stat own {};
    struct stat through {};
    if (::lstat(f.folder.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && ::stat(f.folder.c_str(), &through) != 0) {
      info.missing = true;
      break;
    }
  }
  for (const StorageFolder& f : folders) info.bytes += folder_size(f.folder);
  return info;
}

std::uint64_t count_manifest_entries(const fs::path& manifest, std::size_t min_fields) {
  auto text = read_store_file(manifest);
  if (!text || !json::is_utf8(*text)) return 0;
  std::uint64_t count = 0;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t at = rest.find('\n');
    std::string_view line = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t tabs = 0;
    for (const char c : line) tabs += c == '\t';
    if (tabs + 1 >= min_fields) ++count;
  }
  return count;
}

Status move_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return error(files::os_error(ec.value()));
  auto names = list_names(source);
  if (!names) return std::move(names).take_error();
  for (const std::string& name : *names) {
    const fs::path s = source / name;
    const fs::path t = target / name;
    struct stat st {};
    if (::stat(t.c_str(), &st) == 0) continue;  // never replace what is already there
    const RenameOutcome renamed = rename_no_replace(s, t);
    if (renamed == RenameOutcome::moved || renamed == RenameOutcome::target_exists) continue;
    if (::stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (Status st_move = move_tree(s, t); !st_move) return st_move;
      ::rmdir(s.c_str());
    } else {
      if (Status copied = copy_new_file(s, t); !copied) return copied;
      ::unlink(s.c_str());
    }
  }
  return {};
}

}  // namespace zv::library
