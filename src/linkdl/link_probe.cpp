/*
 * Turns pasted text into an offer of qualities, sound and picture for one link. The link is
 * normalised and the tools are installed first; then the offer comes from a memo that matches the
 * cached description, or is built from a newly fetched one. The thumbnail is added last on both
 * paths. Failures before that step return an error code, while a failed thumbnail merely leaves
 * its path empty.
 */
#include "linkdl/link_probe.h"

#include <fmt/format.h>

#include <system_error>

#include "core/log.h"
#include "core/service_clients.h"
#include "linkdl/fetch.h"
#include "linkdl/formats.h"
#include "linkdl/keys.h"
#include "linkdl/store.h"
#include "linkdl/web_url.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

std::string text_of(const json::Value& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A storyboard format without a list of fragments does not count, as there would be no sheets to
// fetch.
bool offers_storyboard(const json::Value& description) {
  const auto formats = description.find("formats");
  if (formats == description.end() || !formats->is_array()) return false;
  for (const auto& entry : *formats) {
    if (!is_storyboard_format(entry)) continue;
    const auto fragments = entry.find("fragments");
    if (fragments != entry.end() && fragments->is_array()) return true;
  }
  return false;
}

// One format with a boolean true is enough; values of other types are ignored. It is consulted
// only when no usable format was found, to tell protection from plain absence.
bool any_drm(const json::Value& description) {
  const auto formats = description.find("formats");
  if (formats == description.end() || !formats->is_array()) return false;
  for (const auto& entry : *formats) {
    if (!entry.is_object()) continue;
    const auto drm = entry.find("has_drm");
    if (drm != entry.end() && drm->is_boolean() && drm->get<bool>()) return true;
  }
  return false;
}

}  // namespace

// The result becomes part of a file name, so only four fixed endings can come out. A path ending
// in "cover.WEBP" gives "webp"; "cover.avif" or a path without a dot gives "jpg".
std::string thumbnail_extension(std::string_view url) {
  const auto parsed = parse_web_url(url);
  if (!parsed) return "jpg";
  const auto dot = parsed->path.rfind('.');
  if (dot == std::string::npos) return "jpg";
  const std::string ext = unicode_lower(std::string_view(parsed->path).substr(dot + 1));
  if (ext == "jpg" || ext == "png" || ext == "jpeg" || ext == "webp") return ext;
  return "jpg";
}

std::string fetch_thumbnail(const fs::path& work_dir, std::string_view key, const std::string& url,
                            std::mutex& write_lock) {
  if (!url.starts_with("http")) return {};
  const fs::path folder = work_dir / "thumbs";
  const fs::path file = folder / (std::string(key) + "." + thumbnail_extension(url));
  std::error_code ec;
  // The error code is tested last because file_size reports failure as the largest possible
  // number, which would pass the "> 0" test.
  if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec) return path_to_string(file);

  if (!files::create_private_folders(folder)) return {};
  HttpRequest request;
  request.url = url;
  request.timeout = kThumbTimeout;
  std::string body;
  const auto status = browser_http_client().send_streaming(
      request,
      [&body](std::string_view chunk) {
        body.append(chunk);
        // The last chunk is already appended when this says stop, so the body can end up over the
        // limit; the size check after the request refuses it.
        return body.size() <= kThumbMaxBytes;  // a larger picture is abandoned at once
      },
      {}, [](long code) { return code >= 200 && code <= 299; });
  if (!status || *status < 200 || *status > 299) return {};
  if (body.size() < kThumbMinBytes || body.size() > kThumbMaxBytes) return {};
  const fs::path tmp = folder / (std::string(key) + ".download");
  // The temporary name depends on the key alone, so two probes of one link would write the same
  // file without this lock. It is taken after the download, so a slow server does not hold up
  // other writers.
  std::lock_guard writing(write_lock);
  if (!files::write_file_atomic(file, body, tmp)) return {};
  return path_to_string(file);
}

// Works from the description alone, with no network or disk access, and leaves the thumbnail to
// the caller.
LinkProbe probe_offers(const json::Value& description, const std::string& link, const std::string& key) {
  const double duration = description_duration(description);
  const std::vector<LdFormat> formats = parse_formats(description);
  if (formats.empty()) {
    return LinkProbe{std::nullopt, LdError{any_drm(description) ? "drm" : "unavailable", "нет форматов"}};
  }
  const LdFormat* best_audio = pick_audio_format(formats);
  // Sound counts as extra only when it is a track of its own: a 5 MB audio-only format gives 5 MB.
  // If the best sound sits inside a video format the extra is 0, since that size includes the
  // picture.
  const std::uint64_t extra_audio = best_audio && !best_audio->has_video ? best_audio->size : 0;

  LdProbe probe;
  probe.key = key;
  probe.url = link;
  for (const std::uint32_t height : video_heights(formats)) {
    // A height for which no quality can be built is left out, so the list may be shorter than the
    // list of heights.
    if (auto quality = quality_for_height(formats, extra_audio, duration, height)) probe.qualities.push_back(*quality);
  }
  probe.site = site_name(description, link);
  probe.title = text_of(description, "title");
  for (const char* name : {"channel", "uploader", "creator"}) {
    probe.channel = text_of(description, name);
    if (!probe.channel.empty()) break;
  }
  probe.duration = duration;
  probe.webpage_url = text_of(description, "webpage_url");
  if (probe.webpage_url.empty()) probe.webpage_url = link;
  if (best_audio) probe.audio = audio_offer(*best_audio);
  probe.has_storyboard = offers_storyboard(description);
  return LinkProbe{std::move(probe), {}};
}

// Bad text is answered before the tools are installed, so a typing mistake never starts a download
// of them.
LinkProbe linkdl_probe_link(LinkdlStore& store, std::string_view text) {
  const auto link = normalize_link(text);
  if (!link) return LinkProbe{std::nullopt, LdError{"bad_url", ""}};
  if (auto installed = store.link_tools().linkdl_install_tools(); !installed) {
    return LinkProbe{std::nullopt, LdError{"no_tools", installed.error()}};
  }
  (void)store.run_daily_tools_rule();

  const std::string key = probe_key(*link);
  const auto start = store.env().steady_now();
  const std::string host = host_without_www(*link);

  LdProbe probe;
  std::string thumbnail_url;
  // The memo is looked up by link and cache file stamp together, so a rewritten description makes
  // the old memo miss. Without a fresh cache file there is no stamp, and the description is
  // fetched.
  const auto stamp = fresh_cache_stamp(probe_cache_path(store.work_dir(), key), store.env().wall_now());
  if (auto memo = stamp ? store.probe_memos().find(*link, *stamp) : std::nullopt) {
    probe = std::move(memo->probe);
    thumbnail_url = std::move(memo->thumbnail_url);
  } else {
    LinkJson fetched = fetch_link_json(store, key, *link, "");
    if (!fetched.value) {
      log_line(fmt::format("linkdl: разбор {} — {} {}", host, fetched.error.code,
                           first_characters(fetched.error.detail, 200)));
      return LinkProbe{std::nullopt, std::move(fetched.error)};
    }
    auto offers = probe_offers(*fetched.value, *link, key);
    // An error is returned before anything is remembered, so the next probe of this link evaluates
    // it afresh.
    if (!offers.probe) return offers;
    probe = std::move(*offers.probe);
    thumbnail_url = text_of(*fetched.value, "thumbnail");
    // Remembered before the thumbnail path is set, so a memo never holds a path to a file that has
    // since gone.
    if (fetched.stamp) store.probe_memos().remember(ProbeMemo{*link, *fetched.stamp, probe, thumbnail_url});
  }
  // Runs after a memo hit too: an existing file is reused, and a deleted one is downloaded again.
  probe.thumb = fetch_thumbnail(store.work_dir(), key, thumbnail_url, store.probe_files_lock());

  const double elapsed = std::chrono::duration<double>(store.env().steady_now() - start).count();
  log_line(fmt::format("linkdl: разбор {} ({}) — {:.1f} с, качеств {}", host, probe.site, elapsed, probe.qualities.size()));
  return LinkProbe{std::move(probe), {}};
}

}  // namespace zv::linkdl
