#pragma once
// Storyboards of a probed link: from yt-dlp's description in the probe cache, one storyboard
// format is chosen (at most 80 sheets, the tile width nearest 150 px; else the fewest sheets),
// its sheets are downloaded into sb/{key}/{fid}/{i}.{ext} of the link-download folder by four
// workers, and the answer lists the local sheets with the tile grid the page cuts them by. Sheets
// on disk are kept and never fetched again; the housekeeping prunes the folder.
//
// Sheet links expire: when every sheet answers 403 the fetch fails "gone", and the job probes the
// link once more (a fresh cache file) and fetches again.
//
// Threads: blocking; any thread but the main one. The job holds the key's lock of
// LinkdlStore::storyboard_fetches() for its whole run, so two calls for one link never write the
// same sheet or temporary file; the fetch itself holds no lock of the store.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkdl/errors.h"
#include "records/json.h"
#include "records/linkdl.h"

namespace zv::linkdl {

class LinkdlStore;

inline constexpr std::size_t kStoryboardWorkers = 4;
inline constexpr std::size_t kStoryboardMaxSheets = 80;  // preferred at most
inline constexpr std::chrono::seconds kSheetTimeout{20};

// The storyboard format a description offers, read for fetching.
struct StoryboardPlan {
  std::string format_id;
  std::uint32_t cols = 1;  // tiles per sheet row, at least 1
  std::uint32_t rows = 1;  // tile rows per sheet, at least 1
  std::uint32_t fw = 0;    // tile size in pixels, 0 when unknown
  std::uint32_t fh = 0;
  double fps = 0;                 // tiles per second of video, 0 when unknown
  std::vector<std::string> urls;  // one per sheet, in the format's order
};

// The width key of the choice: `width` - 150 from 150 px, 10000 - `width` below, 10000 without a
// width; smaller is better.
std::uint64_t storyboard_width_key(const json::Value& format);

// The chosen storyboard format of a description; "unavailable" ("нет раскадровки") when it has
// no storyboard format with sheets.
struct StoryboardChoice {
  std::optional<StoryboardPlan> plan;
  LdError error;
};
StoryboardChoice choose_storyboard(const json::Value& description);

struct StoryboardTiles {
  std::uint32_t n = 0;
  double interval = 0;
};
// The usable tiles of `sheets` sheets of cols × rows and the seconds between two tiles, from the
// frame rate when there is one, else from the duration.
StoryboardTiles storyboard_tiles(std::uint32_t cols, std::uint32_t rows, std::size_t sheets, double fps,
                                 double duration_s);

// sb/{key}/{fid} in `work_dir`, fid being the format id's ASCII letters and digits (sb/{key}
// alone when it has none).
std::filesystem::path storyboard_folder(const std::filesystem::path& work_dir, std::string_view key,
                                        std::string_view format_id);

struct StoryboardOutcome {
  std::optional<LdStoryboard> storyboard;
  LdError error;  // when there is none
};

// Reads cache/{key}.json in `work_dir`, chooses the format, fetches the missing sheets and
// answers them. Fails "gone" without a readable description, and when every sheet failed with a
// 403 first; "unavailable", "disk" or "network" otherwise. Some failed sheets are no failure:
// their entries are empty and the log says how many.
StoryboardOutcome fetch_storyboard(const std::filesystem::path& work_dir, std::string_view key);

// The job of linkdl_storyboard: fetch_storyboard under the key's lock, and after a "gone" one
// fresh probe of the description's original_url (else webpage_url) and one more fetch.
StoryboardOutcome link_storyboard_job(LinkdlStore& store, std::string_view key);

}  // namespace zv::linkdl
