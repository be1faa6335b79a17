/*
 * Searches the given roots for folders worth adding as sound or music libraries. One Scan walks
 * the roots in turn and builds a tree of audio counts, keeping branches that contain audio; select
 * then picks the folders to offer from each tree. The picks of all roots are stripped of nested
 * ones, sorted by size and turned into replies. Folder and time limits, counters and the skip list
 * live in the Scan and are therefore shared by all roots. Skipping and nesting are decided on the
 * text of path keys, so both sides of a comparison must have the same form.
 */
#include "library/audio_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/data_dirs.h"
#include "core/events.h"
#include "core/file_names.h"
#include "core/settings_store.h"
#include "library/audio_folder.h"
#include "records/text.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Folders that are never entered, by their lower-cased name: systems, programs, games,
// messengers, caches and the photo and music libraries of other programs.
constexpr std::array<std::string_view, 54> kNeverEntered = {
    "windows", "program files", "program files (x86)", "programdata", "appdata", "$recycle.bin",
    "system volume information", "recovery", "perflogs", "msocache", "node_modules", "site-packages",
    "__pycache__", "venv", "target", "cache", "caches", "temp", "tmp", "steam", "steamapps", "steamlibrary",
    "epic games", "riot games", "battle.net", "ubisoft", "ea games", "gog galaxy", "xboxgames", "windowsapps",
    "telegram desktop", "whatsapp", "viber", "discord", "onedrivetemp", "windows.old", "zelvo_build", "pyenv",
    "opt", "usr", "bin", "dev", "sbin", "cores", "system", "library", "private", "volumes", "applications",
    "music library.musiclibrary", "photos library.photoslibrary", "tests", "_internal", "test"};
// Matched as endings of folder names: editor projects and program bundles look like ordinary
// folders in a directory listing.
constexpr std::array<std::string_view, 5> kBundleSuffixes = {".fcpbundle", ".bundle", ".app", ".prproj", ".aep"};

// An entry with one of these lower-cased names or endings makes a folder a program or a project.
constexpr std::array<std::string_view, 3> kProjectMarkerNames = {"package.json", "cargo.toml", ".git"};
constexpr std::array<std::string_view, 6> kProjectMarkerSuffixes = {".dll", ".pak", ".uasset", ".pck", ".bank", ".so"};

// Looked for anywhere inside the lowered names, so "sound" also finds "soundtracks".
constexpr std::array<std::string_view, 21> kLikelyKeywords = {
    "sfx",  "sound",   "звук",    "music",  "музык",    "монтаж",  "montage", "pack",      "whoosh", "swoosh", "impact",
    "foley", "fx",     "samples", "library", "splice",  "envato",  "freesound", "trap",    "beat",   "transition"};

// The two names tested first are compared exactly as spelt, the others in lower case. "users" is
// refused just below a volume's root, because walk passes volume as false to deeper levels.
bool never_entered(std::string_view raw_name, std::string_view lower_name, bool volume) {
  if (raw_name == "Музыка — фрагменты" || raw_name == "Обрезанные звуки") return true;
  if (std::find(kNeverEntered.begin(), kNeverEntered.end(), lower_name) != kNeverEntered.end()) return true;
  if (lower_name.find("cache") != std::string_view::npos) return true;
  if (ends_with_any(lower_name, kBundleSuffixes)) return true;
  return volume && lower_name == "users";
}

bool is_project_marker(std::string_view lower_name) {
  return std::find(kProjectMarkerNames.begin(), kProjectMarkerNames.end(), lower_name) != kProjectMarkerNames.end() ||
         ends_with_any(lower_name, kProjectMarkerSuffixes);
}

std::string_view strip_key_end(std::string_view key) {
  while (!key.empty() && (key.back() == '\\' || key.back() == '/')) key.remove_suffix(1);
  return key;
}

// The check for a trailing slash keeps the root intact: "/" and "home" give "/home", not "//home".
void append_joined(std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += name;
}

// Counts for a folder and the branches kept below it. folder_count starts at 1 for the folder
// itself, and audio_folder_count counts those with audio directly inside. Branches without audio
// are never attached, so they do not weigh on the ratio that select computes.
struct Node {
  std::string path;
  std::vector<std::string> sample_files;
  std::vector<Node> children;
  std::uint32_t own_count = 0;
  std::uint32_t total_count = 0;
  std::uint32_t folder_count = 1;
  std::uint32_t audio_folder_count = 0;
};

constexpr unsigned char kUnreadable = 0xFF;  // no d_type has this value

struct Entry {
  std::string name;
  unsigned char type;  // d_type
};

// The options are held by reference and must outlive the scan.
class Scan {
 public:
  Scan(const AudioFindOptions& options, std::vector<std::string> skip_keys)
      : options_(options), skip_keys_(std::move(skip_keys)), started_at_(now()) {}

  // `path` and `lower` (its lower-cased text, unstripped) are extended for sub-folders and restored.
  std::optional<Node> walk(std::string& path, std::string& lower, std::uint32_t depth, bool volume, bool is_root) {
    // Hitting a limit ends this folder, not the whole result: the callers up the tree keep what
    // they have counted so far, and further walks return here at once. A stopped search therefore
    // still yields the folders found before.
    if ((options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) || dir_count_ >= kMaxFinderFolders)
      return std::nullopt;
    const Clock::time_point at = now();
    if (at >= started_at_ && std::chrono::duration_cast<std::chrono::seconds>(at - started_at_) > kMaxFinderTime)
      return std::nullopt;
    ++dir_count_;
    if (dir_count_ % kFinderProgressEvery == 0) progress(path);

    // Entries are copied out and the directory is closed before any recursion, so a deep tree does
    // not hold one descriptor per level.
    std::vector<Entry> entries;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::nullopt;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info {};
        // Still a name for the project test; its metadata cannot be read, so nothing more.
        if (::fstatat(fd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) type = kUnreadable;
        else type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      }
      entries.push_back(Entry{std::string(name), type});
    }
    ::closedir(dir);

    std::string lower_name;
    if (!is_root) {
      // All names are tested before anything is counted, so a marker listed last still rejects the
      // folder. Roots are exempt: a ".git" directly inside one does not end its search.
      for (const Entry& e : entries) {
        lower_name.clear();
        append_unicode_lower(lower_name, e.name);
        if (is_project_marker(lower_name)) return std::nullopt;
      }
    }

    Node node;
    node.path = path;
    const std::size_t path_size = path.size();
    const std::size_t lower_size = lower.size();
    for (const Entry& e : entries) {
      // Hidden and "$" entries are left out here, after the project test, which has to see names
      // such as ".git".
      if (e.name.front() == '$' || e.name.front() == '.' || e.type == kUnreadable) continue;
      // A link has its own type, so a link to a folder is not entered and cannot lead the walk
      // into a cycle. Its name still goes through the audio test below.
      if (e.type == DT_DIR) {
        // At depth 0 files are still counted but sub-folders are not entered, which also keeps
        // depth - 1 from wrapping. A root with depth 2 is read down to its grandchildren.
        if (depth == 0) continue;
        lower_name.clear();
        append_unicode_lower(lower_name, e.name);
        if (never_entered(e.name, lower_name, volume)) continue;
        append_joined(lower, lower_name);
        // The lowered path is carried along beside the real one, so the key of a sub-folder needs
        // no fresh conversion of the whole path.
        const bool skipped = is_under_any(strip_key_end(lower), skip_keys_);
        if (!skipped) {
          append_joined(path, e.name);
          auto child = walk(path, lower, depth - 1, false, false);
          // Both buffers are shared with the recursion and have to be cut back to this folder's
          // length before the next entry is appended.
          path.resize(path_size);
          if (child) {
            node.total_count += child->total_count;
            node.folder_count += child->folder_count;
            node.audio_folder_count += child->audio_folder_count;
            node.children.push_back(std::move(*child));
          }
        }
        lower.resize(lower_size);
      } else if (is_audio_file_name(e.name)) {
        ++node.own_count;
        ++node.total_count;
        ++file_count_;
        if (node.sample_files.size() < kFinderSampleFiles) {
          std::string file = path;
          append_joined(file, e.name);
          node.sample_files.push_back(std::move(file));
        }
      }
    }
    if (node.own_count > 0) ++node.audio_folder_count;
    // Dropping branches without audio keeps the tree small and leaves them out of folder_count.
    if (node.total_count == 0) return std::nullopt;
    return node;
  }

  // A finished root: the later roots' walks do not enter it again.
  void skip_too(std::string key) { skip_keys_.push_back(std::move(key)); }

 private:
  Clock::time_point now() const { return options_.now ? options_.now() : Clock::now(); }

  // A callback in the options replaces the window event; without one the event goes to every
  // window.
  void progress(const std::string& path) const {
    const AudioFindProgressEvent event{.dirs = dir_count_, .files = file_count_, .at = utf8_lossy(path)};
    if (options_.progress) options_.progress(event);
    else emit_all("audio-find-progress", rec::to_value(event));
  }

  // Declaration order matters: started_at_ is initialised through now(), which reads options_, so
  // options_ must come first.
  const AudioFindOptions& options_;
  std::vector<std::string> skip_keys_;
  Clock::time_point started_at_;
  std::uint32_t dir_count_ = 0;
  std::uint32_t file_count_ = 0;
};

// Fewer than 10 files in the whole branch are not worth offering; 10 directly inside make the
// folder a pick by itself. Otherwise a folder is taken whole if at least 60 percent of its counted
// folders hold audio. Two sub-folders with 8 files each give 2 of 3, and 20 >= 18, so their parent
// is offered, where each alone would be dropped. A root is not offered on this ratio. Once a
// folder is taken, nothing below it is.
void select(Node&& node, bool is_root, std::vector<Node>& out) {
  if (node.total_count < 10) return;
  if (node.own_count >= 10) {
    out.push_back(std::move(node));
    return;
  }
  if (!is_root && std::uint64_t{node.audio_folder_count} * 10 >= std::uint64_t{node.folder_count} * 6 &&
      (node.own_count > 0 || node.children.size() >= 2)) {
    out.push_back(std::move(node));
    return;
  }
  for (Node& child : node.children) select(std::move(child), false, out);
}

// The path's components as a reader sees them: the root "/" first when there is one, then the names
// (empty ones and "." left out).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.push_back(path.substr(0, 1));
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Joining the first two of "/", "home", "u" gives "/home"; the root part brings its own slash, so
// none is added after it.
std::string join_components(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (parts[i] == "/") {
      out += '/';
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += parts[i];
  }
  return out;
}

// Searches the tree with an explicit stack and returns the first sample it meets, preferring the
// folder's own files. Sub-folders are taken from the last one back, since the stack pops the
// newest.
std::optional<std::string> sample_of(const Node& top) {
  std::vector<const Node*> stack{&top};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (!n->sample_files.empty()) return utf8_lossy(n->sample_files.front());
    for (const Node& child : n->children) stack.push_back(&child);
  }
  return std::nullopt;
}

// Joins the folder's name and its parent's, so "SFX/Vol 1" with 25 files is likely through the
// parent. The space between them prevents a keyword from matching across the border.
bool likely_name(const std::vector<std::string_view>& parts, std::uint32_t total_count) {
  if (total_count < 20 || parts.empty()) return false;
  std::string text = unicode_lower(parts.back());
  if (parts.size() >= 2) {
    text += ' ';
    append_unicode_lower(text, parts[parts.size() - 2]);
  }
  for (const std::string_view word : kLikelyKeywords)
    if (text.find(word) != std::string::npos) return true;
  return false;
}

FoundAudioFolder found_folder(const Node& node) {
  FoundAudioFolder f;
  f.path = utf8_lossy(node.path);
  const auto parts = components(node.path);
  // For the path "/" there is no name to show, so the full path is used and the parent stays
  // empty; "/a" gets the name "a" and the parent "/".
  const bool named = !parts.empty() && parts.back() != "/" && parts.back() != "..";
  f.name = named ? utf8_lossy(parts.back()) : f.path;
  f.parent = !parts.empty() && parts.back() != "/" ? utf8_lossy(join_components(parts, parts.size() - 1)) : "";
  f.count = node.total_count;
  f.sample = sample_of(node);
  f.likely = likely_name(parts, node.total_count);
  return f;
}

}  // namespace

std::string finder_key(const fs::path& path) { return std::string(strip_key_end(library_path_key(path))); }

// The slash test makes this a match of whole folders: "/a/sfx" covers itself and "/a/sfx/hits" but
// not "/a/sfx2".
bool is_under_any(std::string_view key, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (key.size() == k.size() ? key == k : key.size() > k.size() && key[k.size()] == '/' && key.starts_with(k))
      return true;
  }
  return false;
}

// Folders already in the settings, the export folder and the program's own music folder become
// skip keys, so the search does not offer them again.
std::vector<FoundAudioFolder> audio_find_scan(const AudioFindOptions& options) {
  const Config config = load_config();
  std::vector<std::string> skip_keys;
  // An empty text names no folder: as a key it would cover every path and end the search at once.
  const auto add = [&skip_keys](const std::string& path) {
    if (!path.empty()) skip_keys.push_back(finder_key(path));
  };
  for (const std::string& p : config.sfx_paths) add(p);
  for (const std::string& p : config.music_paths) add(p);
  if (config.export_path) add(*config.export_path);
  skip_keys.push_back(finder_key(music_app_dir()));
  return audio_find_scan(options, std::move(skip_keys), platform::search_roots(options.roots));
}

std::vector<FoundAudioFolder> audio_find_scan(const AudioFindOptions& options, std::vector<std::string> skip_keys,
                                              const std::vector<platform::SearchRoot>& roots) {
  Scan scan(options, std::move(skip_keys));
  std::vector<std::string> visited;
  std::vector<Node> found;
  for (const platform::SearchRoot& root : roots) {
    std::string key = finder_key(root.path);
    // A root inside an earlier one is not walked again, even if the earlier walk was too shallow
    // to reach it.
    if (is_under_any(key, visited)) continue;
    visited.push_back(key);
    std::string path = root.path.native();
    std::string lower = unicode_lower(path);
    if (auto node = scan.walk(path, lower, root.depth, root.volume, true)) select(std::move(*node), true, found);
    // Covers the opposite order: after "/home/u/Music", a later root "/home/u" is walked without
    // entering Music a second time.
    if (!root.volume) scan.skip_too(std::move(key));
  }

  std::vector<std::pair<std::string, Node*>> keyed;
  keyed.reserve(found.size());
  // The pointers refer to elements of found, so it must not grow from here on.
  for (Node& n : found) keyed.emplace_back(finder_key(n.path), &n);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });

  // Shortest keys first, so a folder's retained ancestor is always seen before it.
  std::unordered_set<std::string> retained_keys;
  std::vector<const Node*> retained;
  for (const auto& [key, node] : keyed) {
    bool nested = retained_keys.contains(key);
    // Tries every shorter prefix that ends before a slash: "/a/b/c" looks up "", "/a" and "/a/b".
    // A hit means that an enclosing folder is already kept.
    for (std::size_t slash = key.find('/'); !nested && slash != std::string::npos; slash = key.find('/', slash + 1))
      nested = retained_keys.contains(key.substr(0, slash));
    if (nested) continue;
    retained_keys.insert(key);
    retained.push_back(node);
  }
  // Largest folders come first; the stable sort leaves equal counts in the earlier order, shorter
  // keys first.
  std::stable_sort(retained.begin(), retained.end(),
                   [](const Node* a, const Node* b) { return a->total_count > b->total_count; });

  std::vector<FoundAudioFolder> out;
  out.reserve(retained.size());
  for (const Node* n : retained) out.push_back(found_folder(*n));
  return out;
}

}  // namespace zv::library
