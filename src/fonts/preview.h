#pragma once
// Local copies of a catalogue family's font files for the page's sample text: the installed copy
// when there is one, else the download cache (its time renewed, so the trim keeps it), else a
// download into the cache. The favourites list lives beside it in favs.json.
//
// Threads: blocking; previews take no lock (cache files are replaced atomically), the
// favourites change under FontsState::fonts_lock.

#include <string_view>
#include <vector>

#include "fonts/fonts_state.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::fonts {

// The files of `family` a preview wants: every file with `all`; with `regular`, the upright file
// whose weight is nearest 400 (the first of equals); otherwise the file at `preview_url`, else the
// first upright file, else one made up from `preview_url`.
std::vector<json::Value> choose_preview_files(const json::Value& family, bool all, bool regular);

// {style, weight, italic, path} of one provided file.
json::Value font_preview_entry(const json::Value& file, const std::filesystem::path& path);

// The entries of the provided files, or "no_font", "no_dir", "net" (nothing could be provided).
Result<json::Value> fonts_preview_task(FontsState& state, std::string_view id, bool all, bool regular);

// The favourites after taking `id` out and, with `on` and a family the catalogue knows, putting
// it first; the list is always written back. "no_dir" without a studio data folder.
Result<json::Value> fonts_fav_job(FontsState& state, std::string_view id, bool on);

}  // namespace zv::fonts
