#pragma once
// The style catalogue that comes with the subtitle engine module ("subs" in the studio data
// folder): one card per catalog.tsv line for the style picker, and the engine status.
//
// Threads: any; nothing here keeps state.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "records/json.h"
#include "subs/subs_state.h"

namespace zv::subs {

// What every card of one listing shares.
struct StyleContext {
  std::map<std::string, std::string> kinds;  // style id -> "fx" / "live", from cards/index.tsv
  std::filesystem::path cards_dir;           // <catalogue>/cards
  std::filesystem::path catalog_dir;         // <catalogue>
  json::Value styles;                        // `styles` of styles.json; null when absent
  json::Value fonts = json::Value::array();  // the live styles' fonts
};

// The card of one catalog.tsv line: {id, group, look, name, exit, vfx, desc, size, card, frames,
// recipe, tp, fonts, kind}; none for a line that is no style (fewer than 4 columns, an empty id or
// one starting with "#").
std::optional<json::Value> style_card(std::string_view line, const StyleContext& context);

// The next entry of `listing` whose name ends in a three-letter ".jpg" extension of any letter
// case (not the whole name), as a path text; none at the end. Unreadable entries are skipped.
std::optional<std::string> next_jpg_in_dir(std::filesystem::directory_iterator& listing);

// The fonts of fonts.tsv's lines (file name, family, full name; further columns ignored), in line
// order: {file: <catalogue>/fonts/<name>, family, style: the full name after the family, trimmed,
// "" when it does not begin with the family}. Lines of fewer than 3 columns or whose file name is
// no safe file name are skipped.
json::Value style_fonts_from_tsv(std::string_view table, const std::filesystem::path& catalog_dir);

// style id -> kind from cards/index.tsv: lines of at least 5 columns whose second is exactly "fx"
// or "live"; the last line of an id counts.
std::map<std::string, std::string> style_kinds_from_tsv(std::string_view table);

// Every style of the catalogue in catalog.tsv's order; none when there is no readable catalogue.
json::Value subs_styles(const SubsState& state);

// {engine: "ok" | "old" | "none", styles, dir, mock: false}.
json::Value subs_status(const SubsState& state);

}  // namespace zv::subs
