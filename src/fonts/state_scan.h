#pragma once
// What the Fonts section is told about the machine: the families this program installed whose
// files still exist, the catalogue families some other font file already provides, the
// favourites and the user's font folder. On its way the scan retries the deletions an earlier
// removal could not finish (installed.json's "_pending"), inside the user's font folder only.
//
// Font files are matched to catalogue families by name: a file name becomes a family-like name
// (OpenSans-Regular -> "Open Sans Regular"), its key (lower case, letters, digits, space and "&")
// is cut before trailing style words and weights ("open sans"), and the same key with the spaces
// taken out is cut before any style word ("ptsansregular" -> "ptsans").
//
// Threads: blocking; fonts_state_job holds FontsState::fonts_lock from start to end.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fonts/fonts_state.h"
#include "records/json.h"

namespace zv::fonts {

// Full Unicode lower case, then only letters and digits of any script, the space and "&".
std::string font_name_key(std::string_view name);

// The file's stem (UTF-8, invalid bytes replaced) cut before "[", "-" and "_" as spaces, and a
// space before every upper-case letter that follows a lower-case one.
std::string font_file_display_name(const std::filesystem::path& entry);

struct FontNameKeys {
  std::unordered_set<std::string> word_keys;
  std::unordered_set<std::string> joined_keys;
};
void add_font_name_keys(FontNameKeys& keys, std::string_view display_name);

// The folders whose entries are read: every folder under <root>/usr/share/fonts and
// <root>/usr/local/share/fonts (links not followed), then the user's font folder when known.
std::vector<std::filesystem::path> font_scan_folders(const std::filesystem::path& system_root);

// The display names of every entry directly inside each folder; unreadable ones are skipped.
std::vector<std::string> font_names_in(const std::vector<std::filesystem::path>& folders);

// Ids of catalogue families, in catalogue order, that are not in `installed` and whose
// `font_family` (when not blank) or `name` matches a key.
std::vector<std::string> system_catalog_matches(const json::Value& families, const json::Value& installed,
                                                const FontNameKeys& keys);

// {installed, system, favs, dir}.
json::Value fonts_state_job(FontsState& state);

}  // namespace zv::fonts
