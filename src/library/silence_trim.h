#pragma once
// Trimming the silence before a sound's attack and after its decay, and where the trimmed copies
// go: "Обрезанные звуки" under the export folder, mirroring the library folder they come from.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/folders.h"  // path_text
#include "library/wav_writer.h"
#include "records/trims.h"

namespace zv::library {

// The folder of trimmed copies under the export folder.
inline constexpr const char* kTrimmedFolderName = "Обрезанные звуки";

// Where the silence of a sound ends and begins again, in frames.
struct TrimCut {
  bool write = false;          // false: silent, or too little to cut; no copy
  std::size_t start = 0;       // first frame kept
  std::size_t end = 0;         // one past the last frame kept
  std::size_t fade_in = 0;     // frames
  std::size_t fade_out = 0;    // frames
  double lead = 0;             // s cut at the start (when write)
  double tail = 0;             // s cut at the end (when write)
  double total = 0;            // s of the whole sound
};

// The cut over decoded samples: 5 ms peak windows, thresholds relative to the peak (32-bit float
// arithmetic), 5 ms before the first loud window, 60 ms after the last, fades of 5 ms in and
// 40 ms out where the copy does not begin or end with the sound.
TrimCut plan_silence_trim(const SampleView& audio);

// Names the target of write attempt 2, 3 or 4 after the earlier ones failed. The default gives
// "{stem} ({attempt}).wav" beside out.
using RetryTarget = std::function<std::filesystem::path(int attempt)>;

// Steps after decoding: the cut of plan_silence_trim written to out (or a retry name). The
// entry's size and mtime are left 0 for the caller.
TrimEntry trim_decoded_write(const SampleView& audio, const std::filesystem::path& out,
                             const RetryTarget& retry_target = {});

// Decodes source (whole, at most audio::kTrimMaxSamples), cuts its silence and writes the copy to out
// (or, after a failed write, to a retry name; up to four attempts). Never fails as an operation:
// failures are reported in the entry and as ">>> TRIM ..." lines on standard output.
TrimEntry trim_silence_write(const std::filesystem::path& source, const std::filesystem::path& out,
                             const RetryTarget& retry_target = {});

// The folder that receives the trimmed copy of source: the longest library folder of sfx_paths
// holding it, mirrored below "Обрезанные звуки" of export_dir; else the name of source's own
// folder there. Nothing is created.
std::filesystem::path trim_output_dir(const std::vector<std::string>& sfx_paths,
                                      const std::filesystem::path& export_dir,
                                      const std::filesystem::path& source);

// Output names handed out within one job: path key of a copy -> path key of its sound.
using TrimReservations = std::unordered_map<std::string, std::string>;

// "{stem}.wav", else "{stem} (2).wav", "(3)", ... in folder: the first name that is neither the
// source itself nor reserved for another sound. Records the choice in reserved. The disk is not
// consulted.
std::filesystem::path unique_trim_name(TrimReservations& reserved, const std::filesystem::path& folder,
                                       const std::filesystem::path& source, const std::string& source_key);

// The retry names of one sound, taken through the reservations as its first name was, so that a
// failed first write never lands on another sound's copy. Not thread-safe by itself: callers
// that share `reserved` between threads serialise through `lock`.
RetryTarget reserved_retry_target(TrimReservations& reserved, std::mutex* lock,
                                  const std::filesystem::path& out, const std::string& source_key);

}  // namespace zv::library
