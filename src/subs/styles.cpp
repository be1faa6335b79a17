#include "subs/styles.h"

#include <algorithm>
#include <system_error>
#include <vector>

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

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

std::vector<std::string> style_frames(const fs::path& folder) {
  std::vector<std::string> frames;
  if (is_regular(folder)) return frames;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return frames;
  while (auto frame = next_jpg_in_dir(listing)) frames.push_back(std::move(*frame));
  std::sort(frames.begin(), frames.end());
  return frames;
}

}  // namespace

std::optional<json::Value> style_card(std::string_view line, const StyleContext& context) {
  const auto columns = split_tabs(line);
  if (columns.size() < 4 || columns[0].empty() || columns[0].front() == '#') return std::nullopt;
  const std::string id(columns[0]);
  const auto column = [&](std::size_t i) { return i < columns.size() ? std::string(columns[i]) : std::string(); };

  std::string kind;
  fs::path picture;
  if (const auto live = context.cards_dir / "live" / (id + ".webp"); is_regular(live)) {
    picture = live;
    kind = "live";
  } else if (const auto fx = context.cards_dir / "fx" / (id + ".webp"); is_regular(fx)) {
    picture = fx;
    kind = "fx";
  } else {
    const auto webp = context.cards_dir / (id + ".webp");
    picture = is_regular(webp) ? webp : context.cards_dir / (id + ".jpg");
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
  if (live && context.styles.is_object()) {
    if (const auto it = context.styles.find(id); it != context.styles.end()) card.tp = *it;
  }
  if (live) card.fonts = context.fonts;
  card.kind = kind;
  return rec::to_value(card);
}

std::optional<std::string> next_jpg_in_dir(fs::directory_iterator& listing) {
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::nullopt;
    const auto name = listing->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3 ||
        !equal_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "jpg")) {
      continue;
    }
    std::string path = utf8_lossy(listing->path().string());
    listing.increment(ec);
    return path;
  }
  return std::nullopt;
}

json::Value subs_status(const SubsState& state) {
  const auto studio = state.studio_data();
  std::string engine = "none";
  std::error_code ec;
  if (subs_engine_paths(state)) engine = "ok";
  else if (studio && fs::exists(fs::status(engine_executable(*studio), ec))) engine = "old";
  const bool styles =
      studio && is_regular(*studio / "subs" / "styles.json") && is_regular(*studio / "subs" / "catalog.tsv");
  return rec::to_value(SubsStatus{engine, styles, utf8_lossy(projects_dir(state).string()), false});
}

}  // namespace zv::subs
