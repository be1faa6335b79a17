#include "linkdl/fetch.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <filesystem>

#include "core/log.h"
#include "linkdl/browsers.h"
#include "linkdl/cookies.h"
#include "linkdl/keys.h"
#include "linkdl/probe.h"
#include "linkdl/store.h"
#include "records/files.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

// A description is at most a few MB; the bound only keeps a stray file from being read whole.
constexpr std::uint64_t kMaxCacheBytes = 512ull * 1024 * 1024;

std::optional<CacheStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return CacheStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The value and the stamp of the file it came from (unchanged while it was read).
std::optional<std::pair<json::Value, CacheStamp>> read_fresh_cache(const fs::path& path,
                                                                  std::chrono::system_clock::time_point now) {
  const auto before = fresh_cache_stamp(path, now);
  if (!before) return std::nullopt;
  auto text = files::read_regular_file(path, kMaxCacheBytes);
  if (!text) return std::nullopt;
  auto value = json::parse_json(*text);
  if (!value) return std::nullopt;
  return std::pair{std::move(value).value(), *before};
}

// `text` is yt-dlp's own compact output of the value: stored as printed, so later readers get
// exactly what yt-dlp said (and no second serialisation of a large description is paid for).
bool write_cache(const fs::path& path, std::string_view key, std::string_view text) {
  if (!files::create_private_folders(path.parent_path())) return false;
  const fs::path tmp = path.parent_path() / (std::string(key) + ".json.tmp");
  return files::write_file_atomic(path, text, tmp, files::FileMode::owner_only).ok();
}

bool asks_for_sign_in(std::string_view code) { return code == "bot" || code == "age" || code == "login"; }

}  // namespace

std::optional<CacheStamp> fresh_cache_stamp(const fs::path& path, std::chrono::system_clock::time_point now) {
  const auto stamp = stamp_of(path);
  if (!stamp) return std::nullopt;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(stamp->mtime_ns)));
  if (modified > now || now - modified >= kProbeCacheFresh) return std::nullopt;
  return stamp;
}

LinkJson fetch_link_json(LinkdlStore& store, std::string_view key, std::string_view link, const std::string& job_id) {
  const fs::path cache = probe_cache_path(store.work_dir(), key);
  if (auto cached = read_fresh_cache(cache, store.env().wall_now())) {
    return LinkJson{std::move(cached->first), {}, cached->second};
  }

  CookieSources& cookies = store.cookie_sources();
  const std::optional<std::string> remembered = cookies.cookie_browser_for(link);
  ProbeJson first = ytdlp_probe_json(store, link, job_id, remembered);
  std::optional<json::Value> value = std::move(first.value);
  std::string text = std::move(first.text);
  if (!value) {
    if (!asks_for_sign_in(first.error.code)) return LinkJson{std::nullopt, std::move(first.error), std::nullopt};
    for (const std::string& browser : installed_browsers()) {
      if (remembered && browser == *remembered) continue;
      ProbeJson again = ytdlp_probe_json(store, link, job_id, browser);
      if (again.value) {
        // A failed write of cookies_from.json only loses the shortcut for next time.
        (void)cookies.remember(link, browser);
        log_line(fmt::format("linkdl: {} — вход из браузера {}", cookie_site_key(link), browser));
        value = std::move(again.value);
        text = std::move(again.text);
        break;
      }
      if (again.error.code == "canceled") return LinkJson{std::nullopt, std::move(again.error), std::nullopt};
    }
    if (!value) return LinkJson{std::nullopt, std::move(first.error), std::nullopt};
  }
  // A concurrent fetch of the same link may rename its file over this one in between; both hold
  // yt-dlp's description of the link.
  bool written = false;
  {
    std::lock_guard writing(store.probe_files_lock());
    written = write_cache(cache, key, text);
  }
  return LinkJson{std::move(value), {}, written ? stamp_of(cache) : std::nullopt};
}

}  // namespace zv::linkdl
