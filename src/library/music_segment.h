#pragma once
// Loops and best moments cut out of a music track by its beat and bar grid (audio/beat_analysis.h).
// A loop is a whole multiple of 4 bars whose end sounds like its start, written with a half-beat
// constant-power crossfade from the music after it into its head so it repeats without a seam; a
// fragment is a run of whole bars near the wanted length, loud, typical of the track and starting
// on a harmonic change, with a short fade-in and a fade-out. Bars have 4 beats. The piece goes to
// "Музыка — фрагменты" under the export folder, replacing a file of the same name.
//
// Every request is independent and runs on the calling thread (a blocking-pool thread); two may
// run at once, and two for one output name each write a temporary file of their own, so the last
// one to finish leaves its whole file. Errors are single texts: the decoder's and analysis's,
// "трек короче нужного куска", "трек короче нужной петли", or the file system's.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/beat_analysis.h"
#include "audio/decode.h"
#include "records/result.h"
#include "records/segment_reply.h"

namespace zv::library {

inline constexpr const char* kSegmentFolder = "Музыка — фрагменты";

struct SegmentRequest {
  std::string path;                  // the music file
  std::string mode;                  // exactly "loop" for a loop; anything else asks for a fragment
  double sec = 0;                    // the wanted length in seconds
  std::optional<double> bpm;         // a tempo hint
  std::optional<std::string> title;  // the name for the output file
};

// Where to cut and how to write it.
struct SegmentCut {
  std::size_t start = 0;  // frames of the decoded sound, start <= end <= frames
  std::size_t end = 0;
  std::size_t fade_in = 0;
  std::size_t fade_out = 0;
  std::size_t crossfade = 0;
  std::uint64_t bars = 0;
  std::string file_name;
};

// Analyses, searches and writes into the export folder's "Музыка — фрагменты".
Result<SegmentReply> music_segment_worker(const SegmentRequest& request);

// The searches on an analysed track; `name` is the output's base name.
Result<SegmentCut> find_fragment(const audio::DecodedAudio& audio, const audio::MusicAnalysis& analysis, double sec,
                                 const std::string& name);
Result<SegmentCut> find_loop(const audio::DecodedAudio& audio, const audio::MusicAnalysis& analysis, double sec,
                             const std::string& name);

// The title when it has more than white space (kept as given), else the path's file stem; each of
// \ / : * ? " < > | becomes _.
std::string segment_name(const std::optional<std::string>& title, const std::string& path);
// "такта" for 2, 3, 4, 22, ... (not 12 to 14), else "тактов".
const char* bars_word(std::uint64_t bars);

// The cut point a moved to just before the strongest attack within 45 ms of it (2.5 ms blocks,
// a rise of more than 0.02), or a itself.
std::size_t snap_to_attack(const audio::DecodedAudio& audio, std::size_t a);

// Frames start .. end − 1 written as write_wav_part writes them, the first `crossfade` frames
// blended from the frames after end.
Status render_segment(const audio::DecodedAudio& audio, std::size_t start, std::size_t end, std::size_t fade_in,
                      std::size_t fade_out, std::size_t crossfade, const std::filesystem::path& path);

}  // namespace zv::library
