/*
 * Walks a library folder for sound files and makes the text forms by which their paths are shown
 * and compared. The recursive walk filters entries by name, type and extension and appends to one
 * vector shared by its levels, whose size is also the count limit. Paths for opening files keep
 * the raw bytes of the disk, while names to filter and relative texts are repaired to valid UTF-8
 * first. path_is_inside compares keys in the form sfx_path_key makes, not raw paths.
 */
#include "library/sound_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "records/json.h"

namespace zv::library {

namespace {

constexpr std::array<std::string_view, 5> kSoundExtensions = {"wav", "mp3", "ogg", "m4a", "flac"};

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  if (json::is_utf8(bytes)) return std::string(bytes);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
  return out;
}

bool skipped_name(std::string_view name) {
  return (!name.empty() && name.front() == '.') || name == "__MACOSX" || name == "Музыка — фрагменты" ||
         name == "Обрезанные звуки";
}

std::string rel_text(const std::filesystem::path& root, const std::filesystem::path& file) {
  const std::string& r = root.native();
  const std::string& f = file.native();
  std::string rel;
  std::string base = r;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // With root "/a/b/" the base is "/a/b", so "/a/b/c/d.wav" gives "c/d.wav". "/a/bc/d.wav" shares
  // the prefix but has no slash after it, and falls back to the bare "d.wav".
  if (f.size() > base.size() + 1 && f.compare(0, base.size(), base) == 0 && (f[base.size()] == '/' || base == "/")) {
    rel = f.substr(base == "/" ? 1 : base.size() + 1);
  } else {
    rel = file.filename().native();
  }
  rel = lossy_utf8(rel);
  // A backslash is an ordinary character in a Linux file name; here it becomes a slash, so the
  // text has one kind of separator.
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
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
  // A link is reported as itself, so it ends up as `other`. An entry that vanished since it was
  // listed gives `unknown`, which the walk passes over.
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

std::string unicode_lower(std::string_view utf8) {
  // ASCII text lower-cases the same under the full mapping; most paths are ASCII.
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would turn "I" into a dotless letter.
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_sound_file_name(const std::filesystem::path& name) {
  // The extension starts at the last dot: "a.b.WAV" gives ".WAV", compared below as "wav".
  const std::string ext = name.extension().native();
  if (ext.size() < 2) return false;  // no extension, or only the dot
  const std::string lower = unicode_lower(std::string_view(ext).substr(1));
  for (std::string_view known : kSoundExtensions)
    if (lower == known) return true;
  return false;
}

void collect_sound_files(const std::filesystem::path& root, const std::filesystem::path& folder, unsigned depth,
                         std::vector<SoundFile>& out) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened adds nothing, and the caller goes on with its neighbours.
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  for (;;) {
    // Checked at each level, so a full vector also ends the listings of the parent folders. Which
    // files made it then depends on the directory order.
    if (out.size() >= kMaxSoundFiles) break;
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;  // the end, or an unreadable entry that ends the listing
    const std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    const std::string name = lossy_utf8(raw);
    if (skipped_name(name)) continue;
    const EntryType type = entry_type(dir_fd, entry);
    if (type == EntryType::file) {
      // Built from the raw bytes, not the repaired name, which might not exist on disk.
      std::filesystem::path file = folder / std::filesystem::path(std::string(raw));
      if (!is_sound_file_name(file.filename())) continue;
      // The relative text has to be made before `file` is moved into the entry.
      std::string rel = rel_text(root, file);
      out.push_back(SoundFile{std::move(file), std::move(rel)});
    } else if (type == EntryType::folder) {
      // The starting folder has depth 0. A folder at the maximum depth is still listed, but its
      // subfolders are not. Each level keeps its directory open meanwhile, so this also bounds the
      // open descriptors.
      if (depth < kMaxWalkDepth) collect_sound_files(root, folder / std::filesystem::path(std::string(raw)), depth + 1, out);
    }
    // Links, devices, pipes and sockets are not sounds and are never followed.
  }
  ::closedir(dir);
}

std::vector<SoundFile> collect_sound_files(const std::filesystem::path& folder) {
  std::vector<SoundFile> out;
  collect_sound_files(folder, folder, 0, out);
  return out;
}

std::string sfx_path_key(std::string_view path_text) {
  std::string key(path_text);
  // "/Music/Kick/" becomes "\music\kick", the same key as without the last slash; "/" alone
  // becomes an empty key.
  for (char& c : key)
    if (c == '/') c = '\\';
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return unicode_lower(key);
}

std::string path_as_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string sfx_path_key(const std::filesystem::path& path) { return sfx_path_key(lossy_utf8(path.native())); }

bool path_is_inside(std::string_view path_key, std::string_view folder_key) {
  if (folder_key.size() >= path_key.size()) return false;
  // The separator test keeps "\library\a" out of "\lib", while "\lib\a" is inside. The size check
  // above makes the index valid.
  if (path_key.compare(0, folder_key.size(), folder_key) != 0 || path_key[folder_key.size()] != '\\') return false;
  std::size_t start = 0;
  for (;;) {
    // Looks at each component, since "\lib\..\x" starts with the folder's key yet leads out of it.
    // Only a whole ".." counts; a name like "..a" passes.
    const std::size_t end = path_key.find('\\', start);
    if (path_key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
      return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace zv::library
