/*
 * Sorts each dropped path into a folder with sounds, an importable file, a file the library
 * already holds, or a skip, then measures a limited sample to count long against short sounds. The
 * section picks one list of library folders, whose keys serve both the membership tests and the
 * check on the import folder. The loop over the paths fills the report and gathers samples in drop
 * order; probing starts only after it, so the probe limit covers the whole drop.
 */
#include "library/drop_scan.h"

#include <sys/stat.h>

#include <algorithm>

#include "library/folders.h"
#include "library/sound_files.h"
#include "records/text.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

// With 6 samples a folder and 24 probes in all, four large folders use up the budget: whatever was
// dropped after them is still reported but not measured.
constexpr std::size_t kSamplesPerFolder = 6;
constexpr std::size_t kProbedSamples = 24;
constexpr double kLongSeconds = 30.0;

// The last component of a dropped path, trailing separators ignored; empty for "/", "." or "..".
std::string last_name(const std::string& path) {
  // For "/a/b//" the loop leaves "/a/b" and the answer is "b". A lone "/" survives the size test
  // and ends as an empty name.
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/") return {};
  return std::string(name);
}

std::vector<std::string> keys_of(const std::vector<std::string>& folders) {
  std::vector<std::string> keys;
  keys.reserve(folders.size());
  for (const std::string& f : folders) keys.push_back(sfx_path_key(f));
  return keys;
}

}  // namespace

DropKind drop_kind_of_extension(std::string_view extension) {
  const std::string ext = unicode_lower(extension);
  for (const char* a : {"wav", "mp3", "ogg", "m4a", "flac"})
    if (ext == a) return DropKind::audio;
  for (const char* v : {"mp4", "mov", "m4v"})
    if (ext == v) return DropKind::video;
  return DropKind::other;
}

// Both sides are compared as sfx_path_key results; an empty folder list holds nothing.
bool in_library(const std::string& path_key, const std::vector<std::string>& folder_keys) {
  return std::any_of(folder_keys.begin(), folder_keys.end(),
                     [&](const std::string& k) { return path_key == k || path_is_inside(path_key, k); });
}

json::Value sfx_drop_scan(const std::vector<std::string>& paths, const std::optional<std::string>& section,
                          const Config& config, const DurationProbe& probe) {
  const bool music = section && *section == "music";
  const std::vector<std::string>& folders = music ? config.music_paths : config.sfx_paths;
  const std::vector<std::string> keys = keys_of(folders);
  const std::string import_dir = import_folder(config, music);
  const bool import_on = in_library(sfx_path_key(import_dir), keys);

  DropScanReport report;
  report.sources = folders.size();
  report.import_on = import_on;
  report.import_dir = import_dir;
  std::vector<fs::path> samples;

  for (const std::string& path : paths) {
    struct stat st {};
    // stat follows links, so a link to a folder is walked as a folder. A path it fails on goes on
    // to the name tests below.
    const bool seen = ::stat(path.c_str(), &st) == 0;
    if (seen && S_ISDIR(st.st_mode)) {
      const std::vector<SoundFile> sounds = collect_sound_files(fs::path(path));
      if (sounds.empty()) {
        ++report.skipped;
        continue;
      }
      for (std::size_t i = 0; i < std::min(kSamplesPerFolder, sounds.size()); ++i) samples.push_back(sounds[i].path);
      const std::string name = last_name(path);
      // A folder the library already has is still listed, with its flag set, whereas a known file
      // is only counted.
      report.folders.push_back(DropScanFolder{path, name.empty() ? path_text(path) : path_text(name), sounds.size(),
                                              in_library(sfx_path_key(path), keys)});
      continue;
    }
    // A FIFO, a device or a socket is no sound, whatever its name: it is never opened (a FIFO
    // would hold the scan until some writer came).
    if (seen && !S_ISREG(st.st_mode)) {
      ++report.skipped;
      continue;
    }
    const std::string name = last_name(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension, so ".wav" is skipped.
    if (name.empty() || dot == std::string::npos || dot == 0) {
      ++report.skipped;
      continue;
    }
    const DropKind kind = drop_kind_of_extension(std::string_view(name).substr(dot + 1));
    if (kind == DropKind::other) {
      ++report.skipped;
      continue;
    }
    // Tested before the video count, so videos covers only files that would be imported.
    if (!keys.empty() && in_library(sfx_path_key(path), keys)) {
      ++report.known_files;
      continue;
    }
    if (kind == DropKind::video) ++report.videos;
    report.files.push_back(path);
    samples.emplace_back(path);
  }

  for (std::size_t i = 0; i < std::min(kProbedSamples, samples.size()); ++i) {
    const auto dur = probe(samples[i]);
    // A sample without a duration counts on neither side, so the two counts can add up to less
    // than the samples probed.
    if (!dur) continue;
    if (*dur >= kLongSeconds) ++report.long_count;
    else ++report.short_count;
  }
  return rec::to_value(report);
}

}  // namespace zv::library
