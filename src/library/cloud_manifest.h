#pragma once
// The cloud library's catalogues: one manifest per section (a tab-separated text kept in the
// section's cloud folder), refreshed at most every ten minutes with an ETag-conditional request
// and parsed into entries; and the info object of one cloud music file.
//
// Threads: load_cloud_manifest blocks on the network; call it from the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.h"

namespace zv::library {

enum class CloudKind { sound, music };

// "cloud/sfx" in the studio data folder, and "cloud_lib" in the app data folder; none when the
// base folder cannot be determined. Neither is created here.
std::optional<std::filesystem::path> cloud_sound_dir();
std::optional<std::filesystem::path> cloud_music_dir();

// "manifest.txt" / "music.txt" and "manifest.etag" / "music.etag".
const char* manifest_file_name(CloudKind kind);
const char* etag_file_name(CloudKind kind);
// The fewest tab-separated fields of an entry line: 8 for sounds, 22 for music.
std::size_t manifest_min_fields(CloudKind kind);

// The account and online services' addresses of the cloud library.
// The service base URL followed by "/autoedit_lib/sfx/" or "/autoedit_lib/music/".
std::string default_lib_url(CloudKind kind, const std::string& service_base);
// The rest of the first line that begins with "BASE" and a tab, trimmed; none without such a line.
std::optional<std::string> manifest_base_url(const std::optional<std::string>& manifest_text);
// The text when it is longer than 7 bytes and begins with "https://".
std::optional<std::string> keep_https_url(const std::optional<std::string>& url);

// A cloud file name: 1 to 79 bytes, no leading ".", only ASCII letters, digits, "-", "." and "_".
bool is_cloud_file_name(std::string_view name);

struct CloudManifestEntry {
  std::string file;
  std::string title;
  std::string folder;
  std::string peaks;
  std::string genres;
  std::vector<std::string> moods;
  std::string descr;
  std::string src;
  std::string en;
  double dur = 0;
  double bpm = 0;
  std::uint8_t energy = 0;

  bool operator==(const CloudManifestEntry&) const = default;
};

struct CloudManifest {
  std::string base;  // where files are downloaded from
  std::vector<CloudManifestEntry> entries;  // in file order
};

// At most the first two names of "name:value,name:value,..."; stops at the first empty name.
std::vector<std::string> mood_names(std::string_view field);

// Parses a manifest's text; `default_base` stands until a valid BASE line (the last one wins).
CloudManifest parse_cloud_manifest(std::string_view text, CloudKind kind, std::string default_base);

struct ManifestOptions {
  std::string service_base;  // empty: the program's service base URL
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::chrono::milliseconds timeout{8000};
};

// Refreshes the manifest of `folder` when it is older than 600 s (hiding every failure) and parses
// it. A new manifest is stored through a temporary sibling; its ETag is stored only after that.
CloudManifest load_cloud_manifest(const std::filesystem::path& folder, CloudKind kind,
                                  const ManifestOptions& options = {});

// The info object of one requested music file: {file, title, en, dur, url[, tags]}; none for a
// name that breaks the file name rule.
std::optional<json::Value> cloud_music_info_entry(const std::string& name,
                                                  const std::vector<CloudManifestEntry>& entries,
                                                  const std::string& base);

}  // namespace zv::library
