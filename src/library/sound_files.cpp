#include "library/sound_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "records/json.h"
#include "records/text.h"

namespace zv::library {

namespace {

constexpr std::array<std::string_view, 5> kSoundExtensions = {"wav", "mp3", "ogg", "m4a", "flac"};

bool skipped_name(std::string_view name) {
  return (!name.empty() && name.front() == '.') || name == "__MACOSX" || name == "Музыка — фрагменты" ||
         name == "Обрезанные звуки";
}

// `base` is the walk's root without trailing "/" (but "/" itself kept).
std::string rel_text(std::string_view base, std::string_view f, std::string_view file_name) {
  std::string rel;
  if (f.size() > base.size() + 1 && f.compare(0, base.size(), base) == 0 && (f[base.size()] == '/' || base == "/")) {
    rel = utf8_lossy(f.substr(base == "/" ? 1 : base.size() + 1));
  } else {
    rel = utf8_lossy(file_name);
  }
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

// `folder / name` as std::filesystem joins a relative name: a "/" unless the folder is empty or
// already ends in one.
void append_name(std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += name;
}

enum class EntryType { file, folder, other, unknown };

EntryType entry_type(int dir_fd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_REG:
      return EntryType::file;
    case DT_DIR:
      return EntryType::folder;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::other;
  }
  // The listing did not say: ask without following a link.
  struct stat info {};
  if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::unknown;
  if (S_ISREG(info.st_mode)) return EntryType::file;
  if (S_ISDIR(info.st_mode)) return EntryType::folder;
  return EntryType::other;
}

}  // namespace

namespace {
bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

bool is_sound_file_name(const std::filesystem::path& name) {
  const std::string ext = name.extension().native();
  if (ext.size() < 2) return false;  // no extension, or only the dot
  const std::string lower = unicode_lower(std::string_view(ext).substr(1));
  for (std::string_view known : kSoundExtensions)
    if (lower == known) return true;
  return false;
}

namespace {

bool is_sound_name(std::string_view name) {
  // The extension as std::filesystem gives it: from the last dot, unless that dot begins the name.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot < 2) return false;
  const std::string lower = unicode_lower(name.substr(dot + 1));
  for (std::string_view known : kSoundExtensions)
    if (lower == known) return true;
  return false;
}

struct Walk {
  std::string base;  // the root's text without trailing "/"
  std::size_t count = 0;
  const std::function<void(const SoundFileVisit&)>& visit;

  // `folder` is the folder's path text; it is extended for the entries and restored.
  void folder_level(std::string& folder, unsigned depth) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dir_fd = ::dirfd(dir);
    const std::size_t folder_size = folder.size();
    for (;;) {
      if (count >= kMaxSoundFiles) break;
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) break;  // the end, or an unreadable entry that ends the listing
      const std::string_view raw(entry->d_name);
      if (raw == "." || raw == "..") continue;
      if (json::is_utf8(raw) ? skipped_name(raw) : skipped_name(utf8_lossy(raw))) continue;
      const EntryType type = entry_type(dir_fd, entry);
      if (type == EntryType::file) {
        if (!is_sound_name(raw)) continue;
        append_name(folder, raw);
        std::string rel = rel_text(base, folder, raw);
        ++count;
        visit(SoundFileVisit{folder, rel, dir_fd, entry->d_name});
        folder.resize(folder_size);
      } else if (type == EntryType::folder) {
        if (depth < kMaxWalkDepth) {
          append_name(folder, raw);
          folder_level(folder, depth + 1);
          folder.resize(folder_size);
        }
      }
      // Links, devices, pipes and sockets are not sounds and are never followed.
    }
    ::closedir(dir);
  }
};

std::string walk_base(const std::filesystem::path& root) {
  std::string base = root.native();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

void collect_sound_files(const std::filesystem::path& root, const std::filesystem::path& folder, unsigned depth,
                         std::vector<SoundFile>& out) {
  const std::function<void(const SoundFileVisit&)> gather = [&out](const SoundFileVisit& v) {
    out.push_back(SoundFile{std::filesystem::path(std::string(v.path)), std::move(v.rel)});
  };
  Walk walk{walk_base(root), out.size(), gather};
  std::string text = folder.native();
  walk.folder_level(text, depth);
}

std::vector<SoundFile> collect_sound_files(const std::filesystem::path& folder) {
  std::vector<SoundFile> out;
  collect_sound_files(folder, folder, 0, out);
  return out;
}

void walk_sound_files(const std::filesystem::path& folder, const std::function<void(const SoundFileVisit&)>& visit) {
  Walk walk{walk_base(folder), 0, visit};
  std::string text = folder.native();
  walk.folder_level(text, 0);
}

std::string sfx_path_key(std::string_view path_text) {
  if (is_ascii(path_text)) {
    // One pass for the usual ASCII path: separators turned and letters lowered together.
    while (!path_text.empty() && (path_text.back() == '/' || path_text.back() == '\\')) path_text.remove_suffix(1);
    std::string key(path_text);
    for (char& c : key) {
      c = c == '/' ? '\\' : ascii_lower(c);
    }
    return key;
  }
  std::string key(path_text);
  for (char& c : key)
    if (c == '/') c = '\\';
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return unicode_lower(key);
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string sfx_path_key(const std::filesystem::path& path) { return sfx_path_key(utf8_lossy(path.native())); }

}  // namespace zv::library
