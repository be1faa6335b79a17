#pragma once
// yt-dlp's description of a link for every step that needs one (probe, start, preview,
// storyboard, download job): from the probe cache cache/{key}.json while it is fresh (modified
// less than 18,000 s ago, never in the future), else from yt-dlp. A site that asks for a sign-in
// ("bot", "age", "login") is asked again with the cookies of each installed browser in turn
// (yt-dlp's --cookies-from-browser, browsers.h), the browser remembered for the site first and
// never twice; the one that works is remembered in cookies_from.json (cookies.h). A failed
// fallback answers the first error; a cancelled run ends it at once.
//
// The cache holds yt-dlp's description unchanged (compact JSON) and is written owner-only through
// {key}.json.tmp and a rename, since a signed-in description may carry the site's cookies.
//
// Threads: blocking (yt-dlp runs for seconds); any thread but the main one. Two fetches of one
// link may both run yt-dlp; the later rename wins and readers see a whole file either way.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "linkdl/errors.h"
#include "records/json.h"

namespace zv::linkdl {

class LinkdlStore;

inline constexpr std::chrono::seconds kProbeCacheFresh{18000};

struct LinkJson {
  std::optional<json::Value> value;  // the description, when there is one
  LdError error;                     // otherwise
};

// `key` is probe_key(link), `link` the normalised link; `job_id` empty outside a download job
// (no cancellation), else the job whose cancel mark stops the run.
LinkJson fetch_link_json(LinkdlStore& store, std::string_view key, std::string_view link, const std::string& job_id);

}  // namespace zv::linkdl
