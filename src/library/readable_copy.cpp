/*
 * Gives a cloud file a name people can read, by linking or copying it into a "named" folder beside
 * it. readable_copy finds the file's line in its section's manifest, makes a title of one field
 * and takes the first numbered name that is free or already holds a file of the same size.
 * readable_copy_check does this for the files of both cloud folders and leaves a marker so that
 * later runs skip a finished folder. Existing names are never overwritten: links, copies and
 * renames all fail on a taken name, and that failure leads to another look.
 */
#include "library/readable_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "library/cloud_manifest.h"
#include "library/store_files.h"
#include "core/file_names.h"
#include "core/process_unique.h"
#include "core/log.h"
#include "records/file_moves.h"
#include "records/files.h"
#include "records/json.h"
#include "records/text.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTitleCharacters = 80;
constexpr int kLastNumber = 49;

// Empty fields are kept, since callers pick fields by position: "a", two tabs and "b" give three
// fields, the middle one empty.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find('\t', start);
    out.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// The first line that begins with `name` and a tab.
std::optional<std::string_view> catalogue_line(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The tab must follow the name directly, so "kick.wav" does not match a line for "kick.wav2".
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '\t') return line;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> size_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Copies `from` to `to` without ever writing over an existing `to`, and without letting anyone
// see half a copy: the data goes to a hidden sibling first, which is then renamed into place
// without replacing.
Status copy_new(const fs::path& from, const fs::path& to) {
  // Made in the target's own folder, so the rename stays within one file system; the process id
  // and a unique number keep simultaneous copies apart.
  const fs::path tmp =
      to.parent_path() / fmt::format(".{}.{}.{}.part", to.filename().string(), ::getpid(), next_unique_number());
  if (Status copied = files::copy_file_exclusive(from, tmp); !copied) return copied;
  Status placed = files::rename_no_replace(tmp, to);
  std::error_code ec;
  // When the name was taken meanwhile, or the rename failed otherwise, the hidden file must not
  // stay behind.
  if (!placed) fs::remove(tmp, ec);
  return placed;
}

// A hard link where the file system has them, else a copy; neither replaces an existing `to`.
Status link_or_copy(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  // A taken name is reported to the caller, who looks again; other link failures, such as a file
  // system without hard links, go on to the copy.
  if (errno == EEXIST) return error(files::os_error(EEXIST));
  return copy_new(from, to);
}

}  // namespace

std::string clean_copy_title(std::string_view title) {
  const std::string text = sanitize_file_name(title);
  // Then dots and spaces at both ends.
  const std::size_t first = text.find_first_not_of(". ");
  // A title of nothing but dots and spaces becomes empty, which readable_copy takes as having no
  // name to give.
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(". ");
  return first_characters(std::string_view(text).substr(first, last - first + 1), kTitleCharacters);
}

std::optional<std::string> readable_copy(const fs::path& path, bool prefer_en) {
  if (!path.has_parent_path() || !path.has_filename()) return std::nullopt;
  const std::string name = utf8_lossy(path.filename().native());

  bool sound = false;
  fs::path manifest;
  const auto sound_dir = cloud_sound_dir();
  const auto music_dir = cloud_music_dir();
  if (sound_dir && path_is_inside(path.native(), (*sound_dir / "files").native(), '/')) {
    sound = true;
    manifest = *sound_dir / manifest_file_name(CloudKind::sound);
  } else if (music_dir && path_is_inside(path.native(), (*music_dir / "files").native(), '/')) {
    manifest = *music_dir / manifest_file_name(CloudKind::music);
  } else {
    return std::nullopt;
  }

  auto text = read_store_file(manifest);
  if (!text || !json::is_utf8(*text)) return std::nullopt;
  const auto line = catalogue_line(*text, name);
  if (!line) return std::nullopt;
  const std::vector<std::string_view> fields = split_tabs(*line);
  std::string_view source;
  // The ninth field is used only for sounds, on request and when not blank; otherwise the third. A
  // line with fewer than three fields leaves the title empty, and no copy is made.
  if (sound && prefer_en && fields.size() > 8 && !trim_ascii_space(fields[8]).empty()) {
    source = fields[8];
  } else if (fields.size() >= 3) {
    source = fields[2];
  }
  const std::string title = clean_copy_title(source);
  if (title.empty()) return std::nullopt;

  std::string ext = path.extension().string();
  ext = ext.empty() ? std::string("wav") : utf8_lossy(ext.substr(1));
  const fs::path named = path.parent_path() / "named";
  std::error_code ec;
  fs::create_directories(named, ec);
  if (ec) return std::nullopt;
  const auto size = size_of(path);
  if (!size) return std::nullopt;

  // Tries "Kick.wav", then "Kick 2.wav" up to "Kick 49.wav", and gives up after that.
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string file = n == 1 ? fmt::format("{}.{}", title, ext) : fmt::format("{} {}.{}", title, n, ext);
    const fs::path candidate = named / file;
    // Twice: a name that appears between the look and the link is judged again.
    for (int look = 0; look < 2; ++look) {
      struct stat st {};
      // lstat, so that a dangling symbolic link counts as a taken name; its size cannot be read
      // below, and the next number is tried.
      if (::lstat(candidate.c_str(), &st) != 0) {
        const Status made = link_or_copy(path, candidate);
        if (made) return utf8_lossy(candidate.native());
        if (!files::is_exists_error(made)) return std::nullopt;
        continue;
      }
      // Equal size is taken to mean an earlier copy of this file, so repeated calls give the same
      // path. Contents are not compared.
      if (size_of(candidate) == size) return utf8_lossy(candidate.native());
      break;
    }
  }
  return std::nullopt;
}

std::size_t readable_copy_check() {
  std::size_t copies = 0;
  for (const auto& folder : {cloud_sound_dir(), cloud_music_dir()}) {
    if (!folder) continue;
    const fs::path files = *folder / "files";
    const fs::path named = files / "named";
    const fs::path marker = named / ".restored_ru";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) continue;
    std::error_code ec;
    for (fs::directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path entry = it->path();
      struct stat est {};
      // Also passes over the "named" folder itself, which lies inside the folder being read.
      if (::stat(entry.c_str(), &est) != 0 || !S_ISREG(est.st_mode)) continue;
      const std::string file = entry.filename().string();
      const std::size_t dot = file.rfind('.');
      // Skips names without an extension, names whose only dot comes first, and ".part" files.
      if (dot == std::string::npos || dot == 0 || file.substr(dot + 1) == "part") continue;
      // Counts copies found in place as well as new ones, since both return a path.
      if (readable_copy(entry, false)) ++copies;
    }
    // A marker that could not be written only makes the next start check the folder again.
    if (::stat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) (void)files::write_file(marker, "");
  }
  if (copies > 0) log_line(fmt::format("Библиотека Zelvo: проверено копий с понятными именами — {}", copies));
  return copies;
}

}  // namespace zv::library
