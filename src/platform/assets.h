#pragma once
// The asset table: every file of ui/, brotli-compressed at build time and linked into the binary,
// and what the window shell sends with each: its content type and the pages' content-security
// policy.
//
// Our URL schemes (the window shell registers them):
//   zv://app/<asset path>                               the pages and their assets, from this table
//   zv-file://local/<percent-encoded absolute path>     allowed local files (main/local_files.h)
// Commands travel through a WebKit script message handler, which needs no CSP source.
//
// Threads: any; the table is read-only and made on first use.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace zv {

struct Asset {
  std::string_view path;          // as in a URL: "/index.html", "/assets/logo.png"
  std::string_view content_type;  // from the file name, see content_type_for
  std::string_view compressed;    // one brotli stream
  std::size_t size = 0;           // bytes once decompressed
};

// The entry of a URL path, or null. The path is taken as it stands (no percent-decoding; asset
// names never need it); "/" and any path with an empty, "." or ".." segment find nothing.
const Asset* find_asset(std::string_view path);

// The asset's original bytes.
Result<std::string> decompress(const Asset& asset);

// Every entry, sorted by path.
std::span<const Asset> all_assets();

// The entries of a blob that tools/pack_assets.cpp wrote; they point into `blob`. The embedded
// table is read with it on first use.
Result<std::vector<Asset>> read_asset_table(std::string_view blob);

// The content type for a file name's extension (any letter case); "application/octet-stream" for
// an unknown or missing one. Text types carry "; charset=utf-8".
std::string_view content_type_for(std::string_view file_name);

// The policy sent with the HTML pages. `service_origin` is the vendor service's base URL
// (service_base_url()); only its scheme, host and port are used, and a value that is not a plain
// http(s) origin is left out rather than let into the policy. `media_origin` (the sound files'
// loopback server, "http://127.0.0.1:<port>") joins connect-src by the same rule.
std::string content_security_policy(std::string_view service_origin, std::string_view media_origin = {});

}  // namespace zv
