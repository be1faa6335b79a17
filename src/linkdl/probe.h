#pragma once
// The yt-dlp description of a link ("-J"): run through the tool runner, with a two-minute limit,
// playlists and live streams refused, and one retry after a self-update when yt-dlp fails in a
// way nothing else explains (a site change a newer yt-dlp may know).
//
// Threads: blocking; the probing thread or the queue worker.

#include <optional>
#include <string>
#include <string_view>

#include "linkdl/errors.h"
#include "records/json.h"

namespace zv::linkdl {

class LinkdlStore;

struct ProbeJson {
  std::optional<json::Value> value;  // the description, when there is one
  LdError error;                     // otherwise: code and message (as detail)
  std::string text;                  // with the description: yt-dlp's output as printed, trimmed
};

// `job_id` empty outside a job (no cancellation); `browser` adds "--cookies-from-browser".
ProbeJson ytdlp_probe_json(LinkdlStore& store, std::string_view page_address, const std::string& job_id,
                           const std::optional<std::string>& browser);

}  // namespace zv::linkdl
