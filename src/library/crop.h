#pragma once
// The file a drag of a sound carries: with a range, a WAV crop of it in the export folder (cut by
// the program's own decoder and writer with 2 ms fades, else by ffmpeg within a time limit);
// without one, the readable-named copy of a cloud file, or the file itself. A crop never takes
// the name of an existing file (an earlier crop may be on the timeline), so the drag's clean-up
// only ever deletes a file this preparation made.
//
// Threads: called by the drag preparation (app/drag.h); blocking while it decodes, writes or
// waits for ffmpeg.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/drag_files.h"

namespace zv::library {

inline constexpr std::chrono::milliseconds kCropFfmpegLimit{20'000};

struct CropSettings {
  std::function<std::uint64_t()> now_ms;        // empty: the system clock
  std::optional<std::filesystem::path> ffmpeg;  // empty: found as below
  std::chrono::milliseconds ffmpeg_limit = kCropFfmpegLimit;
};

// The fade of a crop of `frames` frames at `rate`: min(rate / 500, frames / 2) (2 ms).
std::size_t crop_fade_frames(std::uint32_t sample_rate_hz, std::size_t frames);

// "ffmpeg" beside our own program, then /usr/local/bin/ffmpeg, then "ffmpeg" through PATH.
std::filesystem::path crop_ffmpeg_program();

// The drag's files for the page's request: one path, and the crop as the temporary file when
// this call made one. Progress lines go to standard output.
DragFiles make_drag_files(const DragRequest& request, const CropSettings& settings = {});

}  // namespace zv::library
