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

std::optional<json::Value> read_fresh_cache(const fs::path& path, std::chrono::system_clock::time_point now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  if (modified > now || now - modified >= kProbeCacheFresh) return std::nullopt;
  auto text = files::read_regular_file(path, kMaxCacheBytes);
  if (!text) return std::nullopt;
  auto value = json::parse_json(*text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

void write_cache(const fs::path& path, std::string_view key, const json::Value& value) {
  if (!files::create_private_folders(path.parent_path())) return;
  const fs::path tmp = path.parent_path() / (std::string(key) + ".json.tmp");
  (void)files::write_file_atomic(path, json::to_json_text(value), tmp, files::FileMode::owner_only);
}

bool asks_for_sign_in(std::string_view code) { return code == "bot" || code == "age" || code == "login"; }

}  // namespace

LinkJson fetch_link_json(LinkdlStore& store, std::string_view key, std::string_view link, const std::string& job_id) {
  const fs::path cache = probe_cache_path(store.work_dir(), key);
  if (auto cached = read_fresh_cache(cache, store.env().wall_now())) return LinkJson{std::move(cached), {}};

  CookieSources& cookies = store.cookie_sources();
  const std::optional<std::string> remembered = cookies.cookie_browser_for(link);
  ProbeJson first = ytdlp_probe_json(store, link, job_id, remembered);
  std::optional<json::Value> value = std::move(first.value);
  if (!value) {
    if (!asks_for_sign_in(first.error.code)) return LinkJson{std::nullopt, std::move(first.error)};
    for (const std::string& browser : installed_browsers()) {
      if (remembered && browser == *remembered) continue;
      ProbeJson again = ytdlp_probe_json(store, link, job_id, browser);
      if (again.value) {
        // A failed write of cookies_from.json only loses the shortcut for next time.
        (void)cookies.remember(link, browser);
        log_line(fmt::format("linkdl: {} — вход из браузера {}", cookie_site_key(link), browser));
        value = std::move(again.value);
        break;
      }
      if (again.error.code == "canceled") return LinkJson{std::nullopt, std::move(again.error)};
    }
    if (!value) return LinkJson{std::nullopt, std::move(first.error)};
  }
  write_cache(cache, key, *value);
  return LinkJson{std::move(value), {}};
}

}  // namespace zv::linkdl
