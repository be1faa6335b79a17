#pragma once
// Files of the cloud library, fetched when first needed: into the section's "files" folder for
// the library (with a readable-named copy beside it), or into the music folder's "bg" folder for
// listening. The body goes to a temporary ".part" sibling of its own, which is renamed to the
// final name only when complete and never over an existing file; one download of a file runs at
// a time in the process, and a download that finds the file present asks nothing of the network.
//
// Threads: blocking; call from the blocking pool.

#include <chrono>
#include <optional>
#include <string>

#include "library/cloud_manifest.h"
#include "records/result.h"

namespace zv::library {

inline constexpr std::chrono::milliseconds kCloudDownloadTimeout{120'000};

// "sfx" selects the sound library, anything else or none the music library.
CloudKind cloud_kind_of(const std::optional<std::string>& kind);

// The file in "files": its path, or "bad file", "no dir", "HTTP {status}", or the file system's or
// the network's text. Makes its readable copy (English title preferred) either way.
Result<std::string> cloud_file_download(const std::string& file, const std::optional<std::string>& kind,
                                        std::chrono::milliseconds timeout = kCloudDownloadTimeout);

// A music file for listening: from "files" when downloaded, else from "bg", else downloaded into
// "bg". The same errors as cloud_file_download; no readable copy.
Result<std::string> cloud_music_cache(const std::string& file,
                                      std::chrono::milliseconds timeout = kCloudDownloadTimeout);

// The download base of a section: the first "BASE" line of its stored manifest when it names an
// https address, else the service's default address. The manifest is not refreshed.
std::string cloud_download_base(const std::filesystem::path& folder, CloudKind kind);

// Queries over the music manifest (refreshed when stale); JSON arrays of objects.
json::Value cloud_music_folder(const std::string& folder);
json::Value cloud_music_info(const std::vector<std::string>& files);
json::Value cloud_music_rows(std::uint64_t limit);

}  // namespace zv::library
