#pragma once
// The browser remembered per site for signing in: cookies_from.json in the link-download folder,
// one JSON object of site key → browser word ("chrome", "firefox", ...). Read once, on first use;
// a missing or damaged file means no browser is remembered. Only the browser's name is kept here,
// never a cookie.
//
// Threads: any; one lock guards the map and the file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <mutex>
#include "records/result.h"

namespace zv::linkdl {

// The page's host without its leading "www." labels, cut to its last two dot-separated labels
// (a single-label host stays whole); empty when the address does not parse.
std::string cookie_site_key(std::string_view page_address);

class CookieSources {
 public:
  explicit CookieSources(std::filesystem::path file);  // cookies_from.json

  std::optional<std::string> cookie_browser_for(std::string_view page_address);
  // Remembers `browser` for the site of `page_address` and writes the file (owner-only, replaced
  // atomically).
  Status remember(std::string_view page_address, std::string_view browser);

 private:
  // Loads the map on first use; the caller holds `lock_`.
  void load_locked();

  std::filesystem::path file_;
  std::mutex lock_;
  bool loaded_ = false;
  std::map<std::string, std::string> sites_;
};

}  // namespace zv::linkdl
