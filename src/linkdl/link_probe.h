#pragma once
// The probe of a pasted link: normalised and keyed, the download tools installed (and, once a
// day, yt-dlp updated on a thread of its own), yt-dlp's description fetched (fetch.h), and what
// it offers built into an `LdProbe`: site, title, channel, length, a local thumbnail, one quality
// per height with sizes and conversion estimates, the sound offer and whether storyboard sheets
// exist. It leaves the probe cache and thumbs/{key}.{ext} behind for later steps to find by key.
//
// Threads: blocking, on the blocking pool; it takes the state lock only to read the last tool
// check.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "linkdl/errors.h"
#include "records/json.h"
#include "records/linkdl.h"

namespace zv::linkdl {

class LinkdlStore;

struct LinkProbe {
  std::optional<LdProbe> probe;
  LdError error;  // when there is no probe
};

LinkProbe linkdl_probe_link(LinkdlStore& store, std::string_view text);

// Limits of a thumbnail download.
inline constexpr std::chrono::seconds kThumbTimeout{15};
inline constexpr std::uint64_t kThumbMinBytes = 101;
inline constexpr std::uint64_t kThumbMaxBytes = 19'999'999;

// "jpg", "png", "jpeg" or "webp" as the thumbnail URL's path ends; "jpg" for anything else.
std::string thumbnail_extension(std::string_view url);

// The description's `thumbnail` (`url`, used when it begins with "http") as thumbs/{key}.{ext} in
// `work_dir`: the file already there when it is not empty, else downloaded (2xx, 101 to
// 19,999,999 bytes, abandoned as soon as it passes that, 15 s) through thumbs/{key}.download and
// a rename, under `write_lock`. Empty on any failure.
std::string fetch_thumbnail(const std::filesystem::path& work_dir, std::string_view key, const std::string& url,
                            std::mutex& write_lock);

// What a description offers for the normalised `link` under `key`, without the thumbnail; the
// "unavailable" or "drm" error when it has no usable format.
LinkProbe probe_offers(const json::Value& description, const std::string& link, const std::string& key);

}  // namespace zv::linkdl
