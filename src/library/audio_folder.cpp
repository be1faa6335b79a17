/*
 * Lists the audio files of one folder tree and answers questions about that list. The walk keeps a
 * stack of folders still to read, and its result is sorted so that indexes mean something to
 * callers. The page and kind functions each walk the tree again, since nothing is cached between
 * calls, so a page offset refers to the listing as it is at that moment. Durations come from the
 * caller's probe, or from the decoder when that probe is empty.
 */
#include "library/audio_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

#include "audio/decode.h"
#include "records/text.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;

// Lower case and without the dot, because the extension is cut after the dot and lower-cased
// before it is compared.
constexpr std::array<std::string_view, 5> kAudioExtensions = {"wav", "mp3", "ogg", "m4a", "flac"};

bool skipped_name(std::string_view name) {
  return (!name.empty() && name.front() == '.') || name == "Музыка — фрагменты" || name == "Обрезанные звуки";
}

// `folder` joined with a name as std::filesystem joins one: a "/" unless the folder already ends in one.
std::string joined(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// The entry's own type, from the listing when it says, else from lstat; none when unreadable.
std::optional<bool> is_folder_entry(int dir_fd, const dirent* entry) {
  // A symbolic link is reported as a link, not as a folder, and the lstat fallback agrees. So a
  // linked folder is not entered, which keeps link cycles out of the walk, while a link with an
  // audio name is listed as a file.
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat info {};
  if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return S_ISDIR(info.st_mode);
}

// Stops at one character so that "/" stays "/" instead of becoming empty.
std::string without_trailing_slashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

bool is_audio_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // ".wav" has its only dot at position 0 and is refused; "a.b.MP3" yields "MP3" and is accepted.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 16 || !json::is_utf8(ext)) return false;
  const std::string lower = unicode_lower(ext);
  return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), lower) != kAudioExtensions.end();
}

// Folders wait on an explicit stack with their level, so only one directory stream is open at a
// time. A folder that cannot be opened is passed over. When the file limit cuts the walk short,
// which files are kept depends on the order of the listing, because sorting comes afterwards.
std::vector<fs::path> collect_audio_files(const fs::path& folder) {
  std::vector<std::string> found;
  std::vector<std::pair<std::string, unsigned>> stack{{folder.native(), 0}};
  while (!stack.empty() && found.size() < kMaxFolderAudioFiles) {
    // Taken out before the pop, since pushing sub-folders below may reallocate the stack.
    auto [dir_path, level] = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(dir_path.c_str());
    if (dir == nullptr) continue;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == ".." || skipped_name(name)) continue;
      const auto is_folder = is_folder_entry(fd, entry);
      if (!is_folder) continue;
      if (*is_folder) {
        if (level < kMaxFolderAudioDepth) stack.emplace_back(joined(dir_path, name), level + 1);
      } else if (is_audio_file_name(name)) {
        found.push_back(joined(dir_path, name));
        // Leaves only the inner loop, so the directory is still closed; the outer condition then
        // ends the walk.
        if (found.size() >= kMaxFolderAudioFiles) break;
      }
    }
    ::closedir(dir);
  }

  std::vector<std::string> keys;
  keys.reserve(found.size());
  for (const std::string& path : found) keys.push_back(unicode_lower(path));
  // Sorts indexes rather than paths, so each lower-cased key is computed once and stays aligned
  // with its path. Each index occurs once, which lets the last loop move the paths out.
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<fs::path> sorted;
  sorted.reserve(found.size());
  for (const std::size_t i : order) sorted.emplace_back(std::move(found[i]));
  return sorted;
}

std::vector<std::size_t> kind_sample_positions(std::size_t n) {
  std::vector<std::size_t> positions;
  if (n <= kKindSampleFiles) {
    positions.resize(n);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    return positions;
  }
  // Spreads the sample evenly: for n = 150 the positions are 0, 2, 5, up to 147. As n exceeds 60
  // here, no position repeats.
  for (std::size_t k = 0; k < kKindSampleFiles; ++k) positions.push_back(k * n / kKindSampleFiles);
  return positions;
}

AudioFolderKind audio_folder_kind(const fs::path& folder, const DurationProbe& probe) {
  const auto files = collect_audio_files(folder);
  AudioFolderKind kind;
  for (const std::size_t i : kind_sample_positions(files.size())) {
    const auto seconds = probe ? probe(files[i]) : audio::probe_audio(files[i]);
    // A file without a duration counts on neither side, so the ratio covers only the probed ones.
    if (!seconds) continue;
    if (*seconds >= 30.0) ++kind.long_count;
    else ++kind.short_count;
  }
  const std::uint64_t probed = kind.short_count + kind.long_count;
  // Dividing by 1 when nothing was probed gives 0 rather than NaN. Of 20 probed files, 17 long
  // ones give 0.85 and "music", 3 give 0.15 and "sfx", 10 give "mix".
  const double ratio = static_cast<double>(kind.long_count) / static_cast<double>(probed == 0 ? 1 : probed);
  kind.kind = ratio >= 0.85 ? "music" : ratio <= 0.15 ? "sfx" : "mix";
  return kind;
}

std::optional<AudioFolderPage> audio_folder_page(const fs::path& folder, std::uint64_t offset, std::uint64_t limit) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;  // follows links, as the folder was named
  const auto files = collect_audio_files(folder);
  AudioFolderPage page;
  page.total = files.size();
  const std::string base = without_trailing_slashes(folder.native());
  const std::uint64_t take = std::min<std::uint64_t>(limit, kMaxFolderPage);
  // Compares i - offset with take because offset + take could overflow. An offset past the end
  // yields no items but still the total; offset 200 with limit 500 covers indexes 200 to 299.
  for (std::uint64_t i = offset; i < files.size() && i - offset < take; ++i) {
    const std::string& path = files[i].native();
    const std::size_t slash = path.rfind('/');
    const std::string file_name = path.substr(slash + 1);
    const std::size_t dot = file_name.rfind('.');
    const std::string parent = path.substr(0, slash == 0 ? 1 : slash);
    std::string rel;
    // The parent folder relative to the base: for base "/m" and "/m/a/b/x.wav" it is "a/b", and
    // for a file directly in the base it stays empty. Base "/" already ends in the separator, so
    // only one character is cut.
    if (parent != base && parent.size() > base.size()) rel = parent.substr(base == "/" ? 1 : base.size() + 1);
    page.items.push_back(AudioFolderFile{
        .path = utf8_lossy(path),
        .name = utf8_lossy(dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot)),
        .rel = utf8_lossy(rel),
    });
  }
  return page;
}

json::Value audio_probe_paths(const std::vector<std::string>& paths, const DurationProbe& probe) {
  json::Value out = json::Value::array();
  for (const std::string& text : paths) {
    const fs::path path(text);
    struct stat info {};
    std::optional<double> seconds;
    if (::stat(path.c_str(), &info) == 0) seconds = probe ? probe(path) : audio::probe_audio(path);
    // Pushes one element in either case, so results line up with the input paths. Infinity and NaN
    // become null because JSON has no number for them.
    if (seconds && std::isfinite(*seconds)) out.push_back(*seconds);
    else out.push_back(nullptr);
  }
  return out;
}

}  // namespace zv::library
