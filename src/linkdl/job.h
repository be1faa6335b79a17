#pragma once
// One download job from start to finish, as the queue worker runs it: tools, the link's
// description (cached or fresh; one fresh probe more after a 403), the formats, the cut, the name,
// the fetch (yt-dlp, or the mux helper straight from the links for a cut), the mux helper where
// the file is not usable as it comes, and the move into the download folder.
//
// The job folder .linkdl-{id} in the download folder holds yt-dlp's files (kept after a failure so
// a retry resumes them), headers.json of a direct cut (owner-only, deleted right after the helper
// ran, its values never logged) and the work output out.mp4 / out.m4a.
//
// Threads: blocking, on the queue worker's thread; no lock is held while a child runs.

#include <string>

#include "linkdl/store.h"

namespace zv::linkdl {

JobOutcome linkdl_run_job(LinkdlStore& store, const std::string& id);

// The program's link downloader settings: the default folders with this job runner.
LinkdlEnv linkdl_program_env();

// The fixed download arguments after yt-dlp's common ones.
std::vector<std::string> ytdlp_download_args(const std::optional<std::string>& browser,
                                             const std::filesystem::path& info_json, const std::string& selection,
                                             const std::filesystem::path& job_folder);

}  // namespace zv::linkdl
