#pragma once
// The font catalogue: one JSON document {v, tag_names, occasions, families}, built into the
// program and replaced by a newer copy fetched from the service into fonts/catalog.json. The
// native side reads `v`, `families` and a family's `id`, `name`, `install` and `files`; every
// other key passes through to the page unchanged.
//
// Threads: any. load_font_catalog holds FontsState::catalog_mutex while it chooses.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fonts/fonts_state.h"
#include "records/json.h"

namespace zv::fonts {

// The catalogue linked into the program (compact UTF-8 JSON).
std::string_view builtin_catalog_text();

// The built-in catalogue parsed once per process for each text (a text that does not parse, or
// whose family ids are unusable, gives {"v": 0, "families": []}).
std::shared_ptr<const json::Value> builtin_catalog(const FontsState& state);

// Whether `a` is newer than `b` by their `v`: two numbers compared as doubles, two texts
// bytewise; any other pairing is false. A missing `v` in `a` is false, in `b` true.
bool catalog_is_newer(const json::Value& a, const json::Value& b);

// Whether every family with a text `id` has an id of lower-case ASCII letters, digits and "-"
// (ids become parts of file names).
bool catalog_ids_valid(const json::Value& catalog);
bool is_family_id(std::string_view id);

// The catalogue served: the stored copy when it has families, valid ids and is newer than the
// built-in one, else the built-in one. Chosen once and kept until a refresh empties the slot.
std::shared_ptr<const json::Value> load_font_catalog(FontsState& state);

// A copy of the first family whose `id` equals `id` byte for byte.
std::optional<json::Value> find_catalog_family(FontsState& state, std::string_view id);

// The catalogue as JSON text with "from" ("site" or "builtin") set: kept in place when the
// document has it, else appended last.
std::string fonts_catalog_text(FontsState& state);

// At most one fetch every 12 hours (fonts/catalog.checked): a newer catalogue with families and
// valid ids is stored as fonts/catalog.json and replaces the served one. True only when it was
// stored.
bool fonts_catalog_refresh(FontsState& state);

// catalog.checked's value: trimmed, an optional "+", decimal digits; anything else is 0.
std::uint64_t parse_checked_marker(std::string_view text);

}  // namespace zv::fonts
