#pragma once
// The fonts folder and its stores: `fonts` and `fonts_cache` under the studio data folder,
// installed.json (family id -> {name, at, files: [{path, reg}]}, plus the reserved "_pending"),
// the one writer every fonts store uses, and the digest check of downloaded font files.
//
// Threads: any. Callers that read, change and write installed.json hold FontsState::fonts_lock
// for the whole sequence; nothing here takes a lock.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/json.h"
#include "records/result.h"

namespace zv::fonts {

// <studio data>/fonts and <studio data>/fonts_cache; none when the home folder is unknown.
std::optional<std::filesystem::path> fonts_dir();
std::optional<std::filesystem::path> fonts_cache_dir();
std::optional<std::filesystem::path> installed_json_path();

// The file's content as JSON of any kind, or null when it is missing, is no regular file within
// `max_bytes`, cannot be read or is not JSON. Never fails.
json::Value read_json(const std::filesystem::path& path, std::uint64_t max_bytes = 64ull << 20);

// Two-space indented JSON written to "<stem>.json.tmp" beside `path` and renamed over it, the
// folder made first. Failures are swallowed, as every fonts store's are.
void write_fonts_json(const std::filesystem::path& path, const json::Value& value);
// The same, telling whether the file was replaced.
Status write_fonts_json_status(const std::filesystem::path& path, const json::Value& value);
// The temporary sibling write_fonts_json uses: installed.json -> installed.json.tmp.
std::filesystem::path fonts_json_tmp(const std::filesystem::path& path);

// installed.json as an ordered object; empty when missing. A file that exists but does not hold
// a JSON object is first kept as installed.json.bad (with a log line), so a later save never
// loses what it held.
json::Value load_installed_fonts();
// Writes the record; nothing when the studio data folder is unknown.
void save_installed_fonts(const json::Value& record);

// 64 lower-case hex digits of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
// Succeeds when `expected` is empty, or equals the digest of `bytes` ignoring ASCII case;
// otherwise "bad_sha".
Status verify_sha256(std::string_view bytes, std::string_view expected);

}  // namespace zv::fonts
