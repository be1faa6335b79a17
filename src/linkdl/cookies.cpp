/*
 * Maps a page address to the browser word stored for its site. Both public methods take the lock,
 * load the file on first use and look up by cookie_site_key, so pages of one site share an entry.
 * remember rewrites the whole map each time.
 */
#include "linkdl/cookies.h"

#include "linkdl/keys.h"
#include "records/files.h"
#include "records/json.h"

namespace zv::linkdl {

std::string cookie_site_key(std::string_view page_address) {
  const std::string whole = host_without_www(page_address);
  std::string_view host = whole;
  const auto last_dot = host.rfind('.');
  // For "m.site.example" the dots are at 6 and 1, leaving "site.example". The check for > 0 keeps
  // last_dot - 1 from wrapping.
  if (last_dot != std::string_view::npos && last_dot > 0) {
    const auto second_dot = host.rfind('.', last_dot - 1);
    if (second_dot != std::string_view::npos) host.remove_prefix(second_dot + 1);
  }
  return std::string(host);
}

CookieSources::CookieSources(std::filesystem::path file) : file_(std::move(file)) {}

void CookieSources::load_locked() {
  if (loaded_) return;
  // Set before reading, so a failed load is not retried.
  loaded_ = true;
  auto text = files::read_regular_file(file_, 1 << 20);
  if (!text) return;
  auto value = json::parse_json(*text);
  if (!value || !value->is_object()) return;
  std::map<std::string, std::string> sites;
  for (const auto& [site, browser] : value->items()) {
    // One non-string value discards the whole file, as sites_ is replaced only after the loop.
    if (!browser.is_string()) return;
    sites[site] = browser.get<std::string>();
  }
  sites_ = std::move(sites);
}

std::optional<std::string> CookieSources::cookie_browser_for(std::string_view page_address) {
  std::lock_guard hold(lock_);
  load_locked();
  const auto it = sites_.find(cookie_site_key(page_address));
  if (it == sites_.end()) return std::nullopt;
  return it->second;
}

Status CookieSources::remember(std::string_view page_address, std::string_view browser) {
  std::lock_guard hold(lock_);
  load_locked();
  const std::string site = cookie_site_key(page_address);
  if (site.empty()) return error("bad_url");
  // The map changes first, so the choice holds in memory even if writing fails.
  sites_[site] = std::string(browser);
  json::Value object = json::Value::object();
  for (const auto& [key, word] : sites_) object[key] = word;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  return files::write_file_atomic(file_, object.dump(), files::FileMode::owner_only);
}

}  // namespace zv::linkdl
