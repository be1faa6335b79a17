#pragma once
// Staging a new yt-dlp next to the installed one: the release archive is downloaded into
// ytdlp.zip.download with its digest checked, unpacked into ytdlp.new, and `.sha` is written last
// so that only a complete staging is ever swapped in (tools.h).
//
// Threads: blocking. Holds ToolLocks::staging for the whole staging, so an install and a
// self-update never write the same files at once.

#include <filesystem>
#include <string>

#include "core/http.h"
#include "linkdl/downloads.h"
#include "linkdl/tools.h"
#include "records/result.h"

namespace zv::linkdl {

// Where the releases come from: deployment settings (build_settings.h), never outside input.
struct ToolSources {
  std::string ytdlp_release;  // a location ending in '/'
  std::string ytdlp_asset;
  std::string ytdlp_asset_exe;  // the executable inside the archive; installed as yt-dlp_macos
  std::string ytdlp_sums;
  std::string deno_release;
  std::string deno_asset;  // its digest: the asset's name followed by ".sha256sum"
};

// The build's settings, the two locations overridden by ZV_YTDLP_RELEASE_URL and
// ZV_DENO_RELEASE_URL when those are set and not empty.
ToolSources release_tool_sources();

// Nothing when `url` is https, or http to 127.0.0.1, [::1] or localhost; else the error.
Status check_release_url(std::string_view url);

// Copies the entry named exactly `name` of a ZIP archive into `destination` (created or
// truncated, 0666 before the umask); the archive's or file's error, or "нет {name} в архиве".
Status extract_zip_entry(const std::filesystem::path& archive, std::string_view name,
                         const std::filesystem::path& destination);

// Nothing when the build of `expected_sha256` (64 lower-case hex digits) is staged, or the error:
// a download's, "sha256 yt-dlp не сошлась", or the archive's or file system's while unpacking
// (ytdlp.new is then removed). An already staged build of that digest is not downloaded again.
Status stage_ytdlp_update(const std::filesystem::path& work_dir, ToolLocks& locks, const HttpClient& client,
                          const ToolSources& sources, const std::string& expected_sha256,
                          const DownloadProgress& progress);

// Unpacks a ZIP archive into `folder`: entries whose names are absolute, hold a NUL or climb out
// with ".." are skipped; names ending in '/' or '\' make folders; files get the archive's
// permission bits with owner read and write, within 0777 (links are stored as plain files).
Status unpack_tool_zip(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace zv::linkdl
