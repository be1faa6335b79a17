#pragma once
// Font files from the catalogue: their names, their HTTPS downloads with size limits, the entry of
// a ZIP archive, the digest check, and writes that never show a half-written file under its name.
//
// A catalogue file is direct when its `url` is not empty, else the entry `zip_path` of the archive
// at `zip_url`. Error codes: "bad_url", "net", "http_<status>", "bad_file", "bad_sha", "bad_zip",
// "no_in_zip"; file-system steps give the system's error text.
//
// Threads: any; the downloads block their thread (the blocking pool's).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fonts/fonts_state.h"
#include "platform/user_fonts.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::fonts {

inline constexpr std::uint64_t kMinBodyBytes = 64;
inline constexpr std::uint64_t kMaxFontBytes = 41943040;      // 40 MiB, a direct file or an entry
inline constexpr std::uint64_t kMaxArchiveBytes = 157286400;  // 150 MiB

// "<name>-<style>.<ttf|otf>" from the family name and style (ASCII letters, digits, "-" and "_"
// kept, at most 60 of each) and the extension of `source` (a URL, or the path inside an archive);
// "ZelvoFont<8 hex of the source's SHA-256>" when the name keeps nothing. None for other
// extensions or a name that is_safe_file_name refuses.
std::optional<std::string> font_file_name(std::string_view family_name, std::string_view style,
                                          std::string_view source);

// The text of a catalogue file's key; "" when missing or not a text.
std::string file_key(const json::Value& file, std::string_view key);

// One GET of an https:// URL; the body must hold between 64 bytes and `limit_bytes`, and
// reading stops as soon as it passes the limit.
Result<std::string> font_http_get(const HttpClient& client, std::string_view url, std::uint64_t limit_bytes);

// fonts_cache/zip-<20 hex of the SHA-256 of the URL>.zip
std::string archive_cache_name(std::string_view zip_url);

// The verified bytes of one catalogue file, downloaded or, for a file inside an archive, taken
// from the cached archive when it still opens (the archive is cached after a download).
Result<std::string> fetch_font_file(const FontsState& state, const json::Value& file);

// Whether `archive` opens as a ZIP archive (its central directory reads).
bool zip_opens(std::string_view archive);
// The entry `zip_path` ("\" read as "/", leading "/" dropped; exact name first, then ignoring
// ASCII case). Entries declared or inflating beyond 40 MiB give "bad_file"; encrypted or
// unreadable entries "no_in_zip"; a broken archive or stream "bad_zip".
Result<std::string> unpack_font_zip(std::string_view archive, std::string_view zip_path);

// Replaces `path` in one step through a temporary sibling ".<name>.<seconds % 100000>.<pid>-<n>.part"
// that no other writer in any process shares. The folder is not created.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The user's font folder (~/.local/share/fonts), the one the subtitle placement installs into too.
using platform::user_fonts_dir;

}  // namespace zv::fonts
