#pragma once
// What a probed link plays from before anything is downloaded: the preview format chosen from
// yt-dlp's description (H.264 in MP4 fetched with one plain request, with its sound when there is
// such a format, else picture alone), the request headers of that format the preview proxy passes
// on, and the registry of preview sources by probe key that the proxy reads.
//
// Threads: the choice is pure; the registry may be used from any thread (one lock, held only for a
// look-up or an insert).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linkdl/formats.h"
#include "records/json.h"

namespace zv::linkdl {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the proxy needs to fetch one key's preview.
struct LdPreviewSource {
  std::string media_url;  // the chosen format's url
  HeaderList headers;     // its http_headers as forwarded_headers gives them
  std::string page_url;   // the link's page, probed again when the media URL has expired

  bool operator==(const LdPreviewSource&) const = default;
};

struct PreviewChoice {
  LdFormat format;
  bool with_sound = false;
};

// Of the formats with picture and sound that are direct H.264 MP4 with AAC (or no named) sound,
// the one rank_preview_formats takes; else of the H.264 (named) MP4 formats with picture alone;
// else none (the caller answers "no_preview").
std::optional<PreviewChoice> preview_format(const json::Value& description);

// A headers object's entries in order, without "host", "range", "connection" and
// "accept-encoding" (any letter case) and without values that are not texts; names kept as given.
HeaderList forwarded_headers(const json::Value& headers);

// The preview sources by probe key (keys compared byte for byte).
class PreviewRegistry {
 public:
  // Stores the key's source, replacing an older one: the format's url, its forwarded headers
  // (none when http_headers is not an object) and the page.
  void register_preview_source(const std::string& key, const LdFormat& format, const std::string& page_url);
  std::optional<LdPreviewSource> find(std::string_view key) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, LdPreviewSource, std::less<>> sources_;
};

}  // namespace zv::linkdl
