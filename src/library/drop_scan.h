#pragma once
// What a drop on the sound library holds: the sound and video files that can be imported, the
// folders with sounds, how many entries the library already has or cannot use, whether the
// sounds look long (music) or short (effects), and where an import would put its copies.
// Nothing is changed on disk or in the settings.
//
// Threads: blocking (walks folders, probes files); call from the blocking pool.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/config.h"
#include "records/import_replies.h"
#include "records/json.h"

namespace zv::library {

enum class DropKind { audio, video, other };
// By the extension (lower-cased): wav mp3 ogg m4a flac, mp4 mov m4v, anything else.
DropKind drop_kind_of_extension(std::string_view extension);

// The library test of the drop and the import: the key equals a folder's key or lies inside one.
bool in_library(const std::string& path_key, const std::vector<std::string>& folder_keys);

using DurationProbe = std::function<std::optional<double>(const std::filesystem::path&)>;

// The report (DropScanReport) for `paths` dropped on the section (music exactly when "music").
json::Value sfx_drop_scan(const std::vector<std::string>& paths, const std::optional<std::string>& section,
                          const Config& config, const DurationProbe& probe);

}  // namespace zv::library
