/*
 * Works out where exports, imports, previews and cloud files live, and measures, describes and
 * moves such folders. The path functions build on each other: the import folder lies under the
 * export folder, which is the configured one or else the app's music folder. The storage functions
 * take a list of folders that may themselves be links to another place, so they examine the link
 * and what it leads to separately. No state is kept between calls.
 */
#include "library/folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/data_dirs.h"
#include "core/settings_store.h"
#include "library/store_files.h"
#include "records/file_moves.h"
#include "records/files.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

// The default argument is evaluated at each call, so this has to follow the failed call directly,
// before anything else changes errno.
Error os_failure(int err = errno) { return error(files::os_error(err)); }

// unique_ptr runs its deleter only on a non-null pointer, so a failed opendir never reaches
// closedir.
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
    // Copied at once, because the next readdir may overwrite the entry.
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::string export_folder(const Config& config) {
  if (config.export_path) return *config.export_path;
  return path_text(music_app_dir());
}

std::string get_export_path() { return export_folder(load_config()); }

// These are folder names on disk: changing one would send later imports to a new folder, apart
// from the earlier copies.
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

// Entries are examined with lstat, so a link inside counts with its own small size and cannot lead
// the recursion in a circle. The folder passed in is opened through a link, so a linked store is
// counted in full. What cannot be read adds 0.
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
    // Trailing slashes would spoil the parent: "/a/b/" has the parent "/a/b", while "/a/b" gives
    // the wanted "/a". The first usable link decides the path.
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
    // A link that exists but leads nowhere, as when its disk is not connected, means missing. A
    // folder that does not exist at all does not.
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
    // The last line may lack a newline; npos + 1 would wrap to 0 and read the same text forever.
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t tabs = 0;
    for (const char c : line) tabs += c == '\t';
    // Fields are one more than tabs: "a\tb\tc" has 2 tabs and counts when min_fields is 3 or less.
    if (tabs + 1 >= min_fields) ++count;
  }
  return count;
}

// Tries a rename for each entry first and falls back to recursion or a copy when that fails, for
// example between two volumes. It stops at the first error, with the entries already moved staying
// at the target.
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
    const Status renamed = files::rename_no_replace(s, t);
    // The name may have appeared at the target since the test above; it is then left alone in the
    // same way.
    if (renamed || files::is_exists_error(renamed)) continue;
    if (::stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // Whatever the recursion leaves in the source stays there, since rmdir removes only an empty
      // folder.
      if (Status st_move = move_tree(s, t); !st_move) return st_move;
      ::rmdir(s.c_str());
    } else {
      // A failed copy leaves no target behind: it would otherwise block every later move of that name.
      if (Status copied = files::copy_file_exclusive(s, t); !copied) return copied;
      ::unlink(s.c_str());
    }
  }
  return {};
}

}  // namespace zv::library
