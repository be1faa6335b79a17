#pragma once
// What the whole link downloader shares: its working folder and fixed names, link
// normalisation, the probe key under which everything of one link is filed, the site's display
// name and the yt-dlp command with its common arguments. Nothing here creates or starts anything.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "records/json.h"

namespace zv::linkdl {

// "linkdl" in the studio data folder; without one, "Zelvo/linkdl" in the temporary folder.
std::filesystem::path linkdl_dir();
// cache/{key}.json in `work_dir`.
std::filesystem::path probe_cache_path(const std::filesystem::path& work_dir, std::string_view key);
// ytdlp/yt-dlp_macos in `work_dir`.
std::filesystem::path ytdlp_exe_path(const std::filesystem::path& work_dir);

// The link as the user may paste it, or none when it is not a usable web link: trimmed, 1 to 4096
// bytes, no white space or control characters inside; "https://" put in front unless it begins
// with "http://" or "https://"; its host dotted or "localhost". The text itself is kept.
std::optional<std::string> normalize_link(std::string_view text);

// 16 lower-case hex digits: the first 8 bytes of the SHA-256 of the text.
std::string probe_key(std::string_view link);

// A key as commands accept one: exactly 16 ASCII hex digits, of either case.
bool is_probe_key(std::string_view key);

// The link's host with every leading "www." removed; empty when it does not parse.
std::string host_without_www(std::string_view link);

// Display name of the site: a fixed name chosen by the description's `extractor_key`, else the
// host of the link (for a generic or missing extractor), else the extractor key as it is.
std::string site_name(const json::Value& description, std::string_view link);

// yt-dlp with the arguments every run shares; callers append theirs (the link after "--").
platform::ChildSpec ytdlp_command(const std::filesystem::path& work_dir);

// A path as UTF-8 text, ill-formed bytes replaced.
std::string path_to_string(const std::filesystem::path& path);

}  // namespace zv::linkdl
