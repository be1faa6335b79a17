#pragma once
// The tools' downloads: a file fetched while its SHA-256 is computed, and small texts such as
// checksum lists. Both go through the link downloader's HTTP client (desktop-browser user agent,
// 15 s to connect and 1,200 s for a whole request, so a stalled server cannot keep an
// installation running for ever).
//
// Threads: blocking; any thread but the main one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/http.h"
#include "records/result.h"

namespace zv::linkdl {

using namespace std::chrono_literals;

struct LinkHttpLimits {
  std::chrono::milliseconds connect = 15s;
  std::chrono::milliseconds total = 1200s;
};

// A new client with the desktop-browser user agent of browser_http_settings() on each call.
Result<HttpClient> link_http_client(LinkHttpLimits limits = {});

// Bytes received so far and the announced total (0 when none was announced).
using DownloadProgress = std::function<void(std::uint64_t done_bytes, std::uint64_t total_bytes)>;

// GETs `url` into `destination` (created only once the status is 200-299) in pieces of at most
// 64 KiB, each written whole and hashed; the lower-case hex SHA-256 of the bytes written, or the
// error: "HTTP {status}", "оборвалось" for a body short of its announced length, or the transport's
// or file's error text. A partial file stays for the caller to delete.
Result<std::string> download_with_sha256(const HttpClient& client, const std::string& url,
                                         const std::filesystem::path& destination, const DownloadProgress& progress);

// GETs a small text with a 30 s limit: the body, or "HTTP {status}" or the error text.
Result<std::string> fetch_text(const HttpClient& client, const std::string& url);

}  // namespace zv::linkdl
