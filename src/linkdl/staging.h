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

// Where the releases come from: deployment settings, never outside input.
struct ToolSources {
  std::string ytdlp_release = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";
  std::string ytdlp_asset = "yt-dlp_macos.zip";
};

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
