/*
 * Builds the list of subtitle styles and the readiness status from the catalogue files under the
 * studio data. subs_styles loads the shared tables into one StyleContext, then gives each line of
 * catalog.tsv to style_card, which adds pictures, frames and, for live styles, parameters and
 * fonts. Without studio data or a readable catalog.tsv the list is empty, while the other tables
 * may be absent and just leave their part blank. subs_status looks only at which files are
 * present.
 */
#include "subs/styles.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/file_names.h"
#include "records/files.h"
#include "records/subs_records.h"
#include "records/text.h"
#include "subs/engine_runner.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Empty fields are kept so that column numbers hold: "a", two tabs and "b" give three fields, and
// an empty line gives one empty field. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> split_tabs_or(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto tab = line.find(sep);
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

std::vector<std::string_view> split_tabs(std::string_view line) { return split_tabs_or(line, '\t'); }

std::vector<std::string> style_frames(const fs::path& folder) {
  std::vector<std::string> frames;
  if (is_regular(folder)) return frames;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return frames;
  while (auto frame = next_jpg_in_dir(listing)) frames.push_back(std::move(*frame));
  // A folder listing has no fixed order. The sort is by bytes, so "10.jpg" comes before "2.jpg"
  // unless the numbers are padded with zeros.
  std::sort(frames.begin(), frames.end());
  return frames;
}

constexpr std::uint64_t kMaxCatalogFileBytes = 16ull * 1024 * 1024;

// A catalogue text file whole, when it is valid UTF-8.
std::optional<std::string> read_catalog_text(const fs::path& path) {
  auto bytes = files::read_regular_file(path, kMaxCatalogFileBytes);
  if (!bytes || utf8_lossy(*bytes) != *bytes) return std::nullopt;
  return std::move(*bytes);
}

// Lines at "\n", each without a "\r" before it.
std::vector<std::string_view> text_lines(std::string_view text) {
  auto lines = split_tabs_or(text, '\n');
  for (auto& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  // A final newline leaves one empty piece, which is dropped. Blank lines further up stay, and the
  // column checks of the callers discard them.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

std::optional<json::Value> style_card(std::string_view line, const StyleContext& context) {
  const auto columns = split_tabs(line);
  // Four columns are the least a style needs, up to its name. Lines starting with "#" are
  // comments, and a line without an id cannot be addressed.
  if (columns.size() < 4 || columns[0].empty() || columns[0].front() == '#') return std::nullopt;
  const std::string id(columns[0]);
  // The columns after the fourth are optional; a short line gives empty text for them instead of
  // reading past the end.
  const auto column = [&](std::size_t i) { return i < columns.size() ? std::string(columns[i]) : std::string(); };

  std::string kind;
  fs::path picture;
  // The folder that holds the picture decides the kind, with live before fx, and overrides both
  // index.tsv and the catalogue line.
  if (const auto live = context.cards_dir / "live" / (id + ".webp"); is_regular(live)) {
    picture = live;
    kind = "live";
  } else if (const auto fx = context.cards_dir / "fx" / (id + ".webp"); is_regular(fx)) {
    picture = fx;
    kind = "fx";
  } else {
    const auto webp = context.cards_dir / (id + ".webp");
    // The .jpg is assumed without a check; the test made when card.card is filled in drops it if
    // there is no such file.
    picture = is_regular(webp) ? webp : context.cards_dir / (id + ".jpg");
    // With no picture in either subfolder, index.tsv names the kind. Failing that, a filled second
    // column means "fx" and an empty one "live".
    if (const auto it = context.kinds.find(id); it != context.kinds.end()) kind = it->second;
    else kind = columns[1].empty() ? "live" : "fx";
  }
  const bool live = kind == "live";

  StyleCard card;
  card.id = id;
  card.group = column(1);
  card.look = column(2);
  card.name = column(3);
  card.exit = column(4);
  card.vfx = column(5);
  card.desc = column(6);
  card.size = column(7);
  card.card = is_regular(picture) ? utf8_lossy(picture.string()) : std::string();
  card.frames = style_frames(context.catalog_dir / "cards" / ("style-" + id));
  card.recipe = id;
  // Parameters and fonts go to live styles alone. The object check is needed because styles.json
  // may hold another type under "styles", where a lookup by key makes no sense.
  if (live && context.styles.is_object()) {
    if (const auto it = context.styles.find(id); it != context.styles.end()) card.tp = *it;
  }
  if (live) card.fonts = context.fonts;
  card.kind = kind;
  return rec::to_value(card);
}

// Gives one path per call and leaves the iterator on the entry after it, so repeated calls go
// through the folder once. None means the end or a read error.
std::optional<std::string> next_jpg_in_dir(fs::directory_iterator& listing) {
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::nullopt;
    const auto name = listing->path().filename().string();
    const auto dot = name.rfind('.');
    // For "01.JPG" the size is 6 and the dot is at 2, which leaves the 3 characters wanted.
    // "01.jpeg" has 4 and is passed over, as is a file named just ".jpg".
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3 ||
        !equal_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "jpg")) {
      continue;
    }
    std::string path = utf8_lossy(listing->path().string());
    // Steps on before returning, or the next call would find the same frame again and style_frames
    // would never end. The path is copied first because the step invalidates the entry.
    listing.increment(ec);
    return path;
  }
  return std::nullopt;
}

json::Value style_fonts_from_tsv(std::string_view table, const fs::path& catalog_dir) {
  json::Value fonts = json::Value::array();
  for (const auto line : text_lines(table)) {
    const auto columns = split_tabs(line);
    // The first column becomes part of a path, so a name that is not a safe file name drops the
    // whole row.
    if (columns.size() < 3 || !is_safe_file_name(columns[0])) continue;
    json::Value font = json::Value::object();
    font["file"] = utf8_lossy((catalog_dir / "fonts" / fs::path(std::string(columns[0]))).string());
    font["family"] = std::string(columns[1]);
    const auto full = columns[2];
    // The style is what the full name adds to the family: "Serif" and "Serif Bold" give "Bold".
    // Equal names, or a full name that starts differently, give "".
    font["style"] = full.starts_with(columns[1]) ? std::string(trim_unicode_space(full.substr(columns[1].size()))) : "";
    fonts.push_back(std::move(font));
  }
  return fonts;
}

std::map<std::string, std::string> style_kinds_from_tsv(std::string_view table) {
  std::map<std::string, std::string> kinds;
  for (const auto line : text_lines(table)) {
    const auto columns = split_tabs(line);
    // A heading row falls out here, since its second column is neither "fx" nor "live". If an id
    // repeats, the last row wins.
    if (columns.size() < 5 || (columns[1] != "fx" && columns[1] != "live")) continue;
    kinds[std::string(columns[0])] = std::string(columns[1]);
  }
  return kinds;
}

json::Value subs_styles(const SubsState& state) {
  json::Value list = json::Value::array();
  const auto studio = state.studio_data();
  if (!studio) return list;
  const auto catalog_dir = *studio / "subs";
  const auto catalog = read_catalog_text(catalog_dir / "catalog.tsv");
  if (!catalog) return list;
  StyleContext context;
  context.catalog_dir = catalog_dir;
  context.cards_dir = catalog_dir / "cards";
  if (const auto styles = read_json(catalog_dir / "styles.json")) {
    if (const auto it = styles->find("styles"); it != styles->end()) context.styles = *it;
  }
  // The text read here lives until the end of the statement, which is enough because both table
  // functions copy what they keep into strings of their own.
  context.fonts = style_fonts_from_tsv(read_catalog_text(catalog_dir / "fonts.tsv").value_or(""), catalog_dir);
  context.kinds = style_kinds_from_tsv(read_catalog_text(context.cards_dir / "index.tsv").value_or(""));
  for (const auto line : text_lines(*catalog)) {
    if (auto card = style_card(line, context)) list.push_back(std::move(*card));
  }
  return list;
}

json::Value subs_status(const SubsState& state) {
  const auto studio = state.studio_data();
  std::string engine = "none";
  std::error_code ec;
  // "ok" needs the full set of engine paths. If that fails but the executable exists in the studio
  // data, the answer is "old"; otherwise it stays "none".
  if (subs_engine_paths(state)) engine = "ok";
  else if (studio && fs::exists(fs::status(engine_executable(*studio), ec))) engine = "old";
  // Both files must be there for true, although subs_styles can list styles from catalog.tsv
  // alone.
  const bool styles =
      studio && is_regular(*studio / "subs" / "styles.json") && is_regular(*studio / "subs" / "catalog.tsv");
  return rec::to_value(SubsStatus{engine, styles, utf8_lossy(projects_dir(state).string()), false});
}

}  // namespace zv::subs
