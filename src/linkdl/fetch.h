#pragma once
// yt-dlp's description of a link for every step that needs one (probe, start, preview,
// storyboard, download job): from the probe cache cache/{key}.json while it is fresh (modified
// less than 18,000 s ago, never in the future), else from yt-dlp. A site that asks for a sign-in
// ("bot", "age", "login") is asked again with the cookies of each installed browser in turn
// (yt-dlp's --cookies-from-browser, browsers.h), the browser remembered for the site first and
// never twice; the one that works is remembered in cookies_from.json (cookies.h). A failed
// fallback answers the first error; a cancelled run ends it at once.
//
// The cache holds yt-dlp's description exactly as it printed it (one line of compact JSON) and is
// written owner-only through {key}.json.tmp and a rename, since a signed-in description may carry
// the site's cookies.
//
// Threads: blocking (yt-dlp runs for seconds); any thread but the main one. Two fetches of one
// link may both run yt-dlp; the later rename wins and readers see a whole file either way.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "linkdl/errors.h"
#include "records/json.h"

namespace zv::linkdl {

class LinkdlStore;

inline constexpr std::chrono::seconds kProbeCacheFresh{18000};

// One version of a cache file: replaced files get a new inode, changed ones a new time or size.
struct CacheStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size_bytes = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const CacheStamp&) const = default;
};

// The stamp of `path` when it is a fresh cache file at `now`, else none.
std::optional<CacheStamp> fresh_cache_stamp(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

struct LinkJson {
  std::optional<json::Value> value;  // the description, when there is one
  LdError error;                     // otherwise
  // The cache file that holds this description, when it was read from one or written to one.
  std::optional<CacheStamp> stamp;
};

// `key` is probe_key(link), `link` the normalised link; `job_id` empty outside a download job
// (no cancellation), else the job whose cancel mark stops the run.
LinkJson fetch_link_json(LinkdlStore& store, std::string_view key, std::string_view link, const std::string& job_id);

}  // namespace zv::linkdl
