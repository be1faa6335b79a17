#include "linkdl/keys.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>

#include "core/data_dirs.h"
#include "core/folders.h"
#include "linkdl/web_url.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

fs::path linkdl_dir() {
  if (auto studio = studio_data_dir()) return *studio / "linkdl";
  return temp_dir() / "Zelvo" / "linkdl";
}

fs::path probe_cache_path(const fs::path& work_dir, std::string_view key) {
  return work_dir / "cache" / (std::string(key) + ".json");
}

fs::path ytdlp_exe_path(const fs::path& work_dir) { return work_dir / "ytdlp" / "yt-dlp_macos"; }

std::string path_to_string(const fs::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> normalize_link(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty() || trimmed.size() > 4096) return std::nullopt;
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    const auto c = decode_utf8_front(rest);
    // A length of 0 means nothing could be decoded; going on would remove no bytes and loop
    // forever.
    if (c.length == 0) return std::nullopt;
    if (is_unicode_white_space(c.code_point) || c.code_point <= 0x1f || (c.code_point >= 0x7f && c.code_point <= 0x9f))
      return std::nullopt;
    rest.remove_prefix(c.length);
  }
  std::string candidate;
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) {
    candidate = std::string(trimmed);
  } else {
    if (trimmed.find('.') == std::string_view::npos || trimmed.front() == '-') return std::nullopt;
    candidate = "https://" + std::string(trimmed);
  }
  const auto url = parse_web_url(candidate);
  if (!url) return std::nullopt;
  // The earlier dot may have been in the path: "intranet/a.b" gets this far and is refused because
  // its host has no dot.
  if (url->host.find('.') == std::string::npos && url->host != "localhost") return std::nullopt;
  return candidate;
}

std::string probe_key(std::string_view link) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(link.data()), link.size());
  std::string out;
  // Eight of the 32 digest bytes give the 16 digits that is_probe_key expects; changing one means
  // changing the other.
  append_hex(out, std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
  return out;
}

bool is_probe_key(std::string_view key) {
  return key.size() == 16 && std::all_of(key.begin(), key.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

std::string host_without_www(std::string_view link) {
  const auto url = parse_web_url(link);
  if (!url) return {};
  std::string_view host = url->host;
  while (host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

std::string site_name(const json::Value& description, std::string_view link) {
  static constexpr std::pair<std::string_view, std::string_view> kSites[] = {
      {"youtube", "YouTube"},   {"tiktok", "TikTok"},   {"instagram", "Instagram"},     {"vk", "VK"},
      {"twitter", "X"},         {"twitch", "Twitch"},   {"vimeo", "Vimeo"},             {"rutube", "Rutube"},
      {"dzen", "Дзен"},         {"reddit", "Reddit"},   {"facebook", "Facebook"},       {"dailymotion", "Dailymotion"},
      {"pinterest", "Pinterest"}, {"bilibili", "Bilibili"}};
  std::string extractor;
  if (description.is_object()) {
    const auto it = description.find("extractor_key");
    if (it != description.end() && it->is_string()) extractor = it->get<std::string>();
  }
  const std::string lower = unicode_lower(extractor);
  // Matching by prefix covers a site's whole family of extractors: "YoutubeTab" gives "YouTube".
  // No prefix in the table begins another, so their order does not matter.
  for (const auto& [prefix, site] : kSites) {
    if (lower.starts_with(prefix)) return std::string(site);
  }
  if (lower.empty() || lower == "generic") {
    std::string host = host_without_www(link);
    // If the link yields no host either, the extractor key is returned as it stands, possibly
    // empty.
    if (!host.empty()) return host;
  }
  return extractor;
}

platform::ChildSpec ytdlp_command(const fs::path& work_dir) {
  platform::ChildSpec spec;
  spec.program = ytdlp_exe_path(work_dir);
  std::string runtime = fmt::format("deno:{}", path_to_string(work_dir / "deno"));
  // The user's own yt-dlp configuration is ignored so that it cannot alter the output, and a video
  // link that also names a playlist yields just the video. Deno is given by path, so it need not
  // be on PATH.
  spec.args = {"--js-runtimes", std::move(runtime), "--ignore-config", "--no-playlist", "--cache-dir",
               path_to_string(work_dir / "cache")};
  // Python would otherwise choose the encoding of its piped output from the locale, which could
  // garble titles that are not ASCII.
  spec.env.emplace("PYTHONIOENCODING", std::string("utf-8"));
  spec.env.emplace("PYTHONUTF8", std::string("1"));
  spec.log_area = "linkdl: ";
  return spec;
}

}  // namespace zv::linkdl
