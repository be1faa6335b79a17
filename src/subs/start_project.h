#pragma once
// A subtitle project made from a video or audio file: the file is checked, the project already
// made for the same file is reused (unless it ended in "error"), or a new folder under the
// projects folder is made with its project.json and, when asked, queued for the whole job.
//
// Starts are made one at a time, so two starts for one file or one name make one project.
//
// Threads: any (command bodies on the blocking pool).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {

// mp4, mov, m4v, mkv, avi, mxf, wav, mp3, m4a, aac, ogg, webm, flac, opus (any letter case).
bool is_subs_media_extension(std::string_view file_name);

// The display name of a project made from `media`: the file name without its extension, control
// and path characters as spaces, trimmed, trailing dots dropped, at most 80 characters; "Ролик"
// when nothing is left.
std::string media_display_name(const std::filesystem::path& media);

// The key that says two media paths are one file: the resolved absolute path in lower case; ""
// when it cannot be resolved.
std::string media_key(const std::filesystem::path& media);

// The project id: an existing project of the same media, or a new one. Errors: "no_media",
// "bad_media", "bad_name", or the system's text when the folder cannot be made.
Result<std::string> start_subs_job(SubsState& state, const std::string& media, const std::optional<std::string>& recipe,
                                   bool run);

}  // namespace zv::subs
