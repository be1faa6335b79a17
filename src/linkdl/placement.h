#pragma once
// Where a finished download goes: the name made from the job's name or title (and its cut), the
// files yt-dlp left in the job folder .linkdl-{id}, a free name in the download folder and the
// move there, which never replaces a file that exists (one of the user's, or one that appeared
// while the job ran): the file takes the next free name instead.
//
// Threads: blocking file work, on the queue worker's thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkdl/errors.h"

namespace zv::linkdl {

// The file name of a job's result without extension: `name` when it holds more than white space,
// else `title`; characters no file name (or the editor) takes and pictographs become spaces,
// white space runs one space, at most 90 characters, no dots or spaces at the ends; a reserved
// device name gets "_" in front; "Видео" when nothing usable is left.
std::string download_base_name(std::string_view name, std::string_view title);

// A time of a cut in a file name: "m-ss", from an hour on "h-mm-ss".
std::string cut_time_text(std::uint64_t seconds);
// "{name} {start}–{end}" with the start rounded down and the end up to whole seconds.
std::string cut_file_name(std::string_view name, double start, double end);

// True when "{name}.{ext}" is not in `folder` and, for "m4a", neither is "{name}.mp3".
bool download_name_is_free(const std::filesystem::path& folder, std::string_view name, std::string_view ext);

// The first free of "{stem}.{ext}", "{stem} 2.{ext}" … "{stem} 999.{ext}"; past that, the stem
// with the Unix time, untested.
std::filesystem::path unique_file_name(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view ext);

// The finished files of a job folder (regular files, links followed, not .part, .ytdl, .json or
// .tmp), in listing order; nothing when it cannot be listed.
std::vector<std::filesystem::path> job_folder_files(const std::filesystem::path& folder);

// One file per format id, in the ids' order: the first whose stem is the id; else "unknown" with
// "нет файла {id}".
struct FormatFiles {
  std::vector<std::filesystem::path> files;
  std::optional<LdError> error;
};
FormatFiles find_format_file(const std::vector<std::string>& ids, const std::vector<std::filesystem::path>& files);

// Moves `source` to `target` with the source's own extension; a name that is taken meanwhile gets
// the next free one of `stem` (the name the target was made unique from; the target's own stem
// when empty), and a name the file system refuses the fallback "video {first 8 of id}". Renames
// first, copies when that fails; never replaces. The final path, or "disk".
struct Placed {
  std::optional<std::filesystem::path> path;
  LdError error;
};
Placed place_finished_file(const std::filesystem::path& source, const std::filesystem::path& target,
                           const std::string& id, std::string_view stem = {});

}  // namespace zv::linkdl
