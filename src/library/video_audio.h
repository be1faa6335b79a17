#pragma once
// The sound track of a video as a 16-bit WAV file. Streams: each decoded buffer is converted and
// written before the next packet is read. The data goes to "<stem>.wav.part" first, which is
// renamed to the final name (never over an existing file) when complete and removed on failure.
//
// Threads: any; blocking.

#include <filesystem>

#include "records/result.h"

namespace zv::library {

// Errors: "в видео нет звука" (no audio track, or nothing decoded), the demuxer's, decoder's or
// file system's text.
Status convert_video_audio(const std::filesystem::path& video, const std::filesystem::path& out);

}  // namespace zv::library
