/*
 * Chooses the format a probed link can be previewed from and keeps the chosen source under its
 * key. Formats are split into those with sound and those without, and the second group counts only
 * when the first yields nothing. Registering reduces a format to its address, filtered headers and
 * page, which find later hands out.
 */
#include "linkdl/preview.h"

#include "records/text.h"

namespace zv::linkdl {

namespace {

bool is_aac_or_unnamed_sound(const LdFormat& f) { return f.acodec.empty() || (f.acodec.size() >= 4 && f.acodec.starts_with("mp4a")); }

}  // namespace

std::optional<PreviewChoice> preview_format(const json::Value& description) {
  const std::vector<LdFormat> formats = parse_formats(description);
  std::vector<LdFormat> with_sound;
  std::vector<LdFormat> picture_only;
  for (const LdFormat& f : formats) {
    if (!f.has_video || !is_direct_mp4(f)) continue;
    if (f.has_audio) {
      // A format with another sound codec is dropped here, not moved to the picture-only group.
      if (is_aac_or_unnamed_sound(f)) with_sound.push_back(f);
    } else if (is_h264_codec(f.vcodec)) {
      picture_only.push_back(f);
    }
  }
  // The ranking returns a pointer, so the format is copied into the result before the local lists
  // go away.
  if (const LdFormat* f = rank_preview_formats(with_sound)) return PreviewChoice{*f, true};
  if (const LdFormat* f = rank_preview_formats(picture_only)) return PreviewChoice{*f, false};
  return std::nullopt;
}

HeaderList forwarded_headers(const json::Value& headers) {
  HeaderList out;
  if (!headers.is_object()) return out;
  for (const auto& [name, value] : headers.items()) {
    const std::string lower = ascii_lower(name);
    // These belong to each new request: a forwarded Range, for instance, would clash with the one
    // the player asks for.
    if (lower == "host" || lower == "range" || lower == "connection" || lower == "accept-encoding") continue;
    if (!value.is_string()) continue;
    out.emplace_back(name, value.get<std::string>());
  }
  return out;
}

void PreviewRegistry::register_preview_source(const std::string& key, const LdFormat& format,
                                              const std::string& page_url) {
  // Built before locking, so the lock covers just the insert.
  LdPreviewSource source{format.url, forwarded_headers(format.http_headers), page_url};
  std::lock_guard lock(lock_);
  sources_.insert_or_assign(key, std::move(source));
}

std::optional<LdPreviewSource> PreviewRegistry::find(std::string_view key) const {
  std::lock_guard lock(lock_);
  const auto it = sources_.find(key);
  if (it == sources_.end()) return std::nullopt;
  // Returns a copy, which stays valid if another thread replaces the entry after the lock is
  // released.
  return it->second;
}

}  // namespace zv::linkdl
