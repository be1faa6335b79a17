#pragma once
// What the music section shows of a job: its stored state.json with the facts of the moment
// (whether its thread is alive, the fitted clips of clips.tsv, the edit's length, the speech's
// phrases, the preview files and the voice's waveform). Only reads; never fails once the project
// folder is known. The user's own track list (`own`, thousands of entries) is left out.
//
// clips.tsv, one clip a line (LF or CR LF), tab-separated:
//   path  start  len  section-number-from-1  [in]  [track]
// A line with fewer than four fields, or whose path is no existing regular file, is skipped;
// numbers that do not parse read as 0, so an unreadable section number gives `n` −1.
//
// Threads: any; the running-jobs lock is held for the membership test alone.

#include <filesystem>
#include <string_view>

#include "music/music_state.h"
#include "records/json.h"

namespace zv::music {

// {path, start, len, n, in, track} per usable line of the music folder's clips.tsv, in file
// order; empty when the file is missing, unreadable or not UTF-8.
json::Value read_music_clips(const std::filesystem::path& project_folder);

json::Value music_state_report(MusicState& music, std::string_view id, const std::filesystem::path& project_folder);

}  // namespace zv::music
