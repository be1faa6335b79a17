/*
 * Gathers what a bridge job needs from the project and catalogue files, sends it, and writes the
 * answer back to the project. Clips go over as the path of clips.tsv, while titles go as objects
 * already converted to the timeline's frame rate, with the template and the installed fonts. The
 * track stored in `placed` is sent with the next request, which ties one placement to the one
 * before. Unreadable or missing input falls back to an empty or default value, so the request is
 * still made and the bridge decides.
 */
#include "subs/placement.h"

#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "core/file_names.h"
#include "core/log.h"
#include "platform/user_fonts.h"
#include "records/files.h"
#include "records/text.h"
#include "subs/bridge_jobs.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxFontTableBytes = 4ull * 1024 * 1024;
// Sent as the track name with titles, and stored in `placed` when the bridge's answer names no
// track.
constexpr const char* kTrackName = "Субтитры";
constexpr const char* kTemplateBin = "Zelvo Субтитры";

double number_or_zero(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return 0;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0;
}

std::string placed_track(const json::Value& project) {
  const auto it = project.find("placed");
  return it != project.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Rounds to the nearest frame but not below `at_least`: 5.6 becomes 6, and a length of 0.3 with a
// minimum of 1 becomes 1. NaN passes through std::max because comparisons with it are false, and
// together with infinity it ends as null. The limit of 9.0e18 lies below the int64 maximum of
// about 9.22e18, since a cast beyond that range is undefined; larger values stay floating point.
json::Value whole_frames(double v, double at_least) {
  const double r = std::max(std::round(v), at_least);
  if (!std::isfinite(r)) return nullptr;
  if (r < 9.0e18) return static_cast<std::int64_t>(r);
  return json::json_f64(r);
}

std::string answer_track(const json::Value& answer) {
  if (answer.is_object()) {
    if (const auto it = answer.find("track"); it != answer.end() && it->is_string()) return it->get<std::string>();
  }
  return kTrackName;
}

// A fraction, a text or a missing key gives 0. The unsigned case is checked apart because a value
// above the int64 maximum would not fit the result.
std::int64_t integer_or_zero(const json::Value& answer, const char* key) {
  if (!answer.is_object()) return 0;
  const auto it = answer.find(key);
  if (it == answer.end() || !it->is_number_integer()) return 0;
  if (!it->is_number_unsigned()) return it->get<std::int64_t>();
  const auto u = it->get<std::uint64_t>();
  return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 0;
}

// The catalogue's fonts in the user's font folder, as the paths the bridge hands to Resolve.
json::Value install_fonts(SubsState& state, const fs::path& subs_dir) {
  json::Value list = json::Value::array();
  const auto target_dir = state.fonts_dir ? state.fonts_dir() : platform::user_fonts_dir();
  // Without a font folder the titles are still placed, just with an empty font list.
  if (!target_dir) return list;
  std::error_code ec;
  fs::create_directories(*target_dir, ec);
  std::string table;
  if (auto read = files::read_regular_file(subs_dir / "fonts.tsv", kMaxFontTableBytes)) table = std::move(*read);
  bool copied = false;
  std::string_view rest = table;
  // `rest` and the names cut from it are views into `table`, which must not change during the
  // loop. A last line without a newline is handled too.
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tab = line.find('\t');
    // A usable line has at least two tabs, that is three fields, of which only the first, the file
    // name, is used here.
    if (tab == std::string_view::npos || line.find('\t', tab + 1) == std::string_view::npos) continue;
    const auto name = line.substr(0, tab);
    // The name is joined to the catalogue's font folder, so it has to be a plain file name; a line
    // with another kind of name is skipped.
    if (!is_safe_file_name(name)) continue;
    const auto source = subs_dir / "fonts" / fs::path(std::string(name));
    switch (platform::install_user_font(source, *target_dir)) {
      case platform::FontInstall::copied:
        copied = true;
        [[fallthrough]];
      case platform::FontInstall::present:
        // Reached for a fresh copy and for a font already there, so Resolve gets both. A differing
        // or failed font stays off the list. The path goes through utf8_lossy because JSON text
        // must be UTF-8, while a path may hold other bytes.
        list.push_back(utf8_lossy((*target_dir / source.filename()).string()));
        break;
      case platform::FontInstall::different:
        log_line("subs: шрифт " + std::string(name) + " уже есть в папке шрифтов с другим размером — оставлен как есть");
        break;
      case platform::FontInstall::failed:
        break;
    }
  }
  // One refresh after the loop covers the new files together, and a run that copied nothing skips
  // it.
  if (copied) {
    if (state.refresh_fonts) state.refresh_fonts(*target_dir);
    else platform::refresh_font_cache(*target_dir);
  }
  return list;
}

void store_failure(SubsState& state, const fs::path& folder, const std::string& code) {
  update_project(state, folder, [&](json::Value& project) { project["place_err"] = code; });
}

}  // namespace

json::Value scaled_titles(const json::Value& titles, double timeline_fps) {
  const double layout_fps = number_or_zero(titles, "fps");
  double scale = 1.0;
  // With a layout at 25 and a timeline at 50 the scale is 2, so frame 100 becomes 200. Rates of
  // 23.976 and 23.98 differ by 0.004 and count as equal, whereas 23.976 and 24 differ by 0.024 and
  // are scaled.
  if (timeline_fps > 0 && layout_fps > 0 && std::fabs(timeline_fps - layout_fps) > 0.01) scale = timeline_fps / layout_fps;
  json::Value list = json::Value::array();
  if (titles.is_object()) {
    if (const auto it = titles.find("clips"); it != titles.end() && it->is_array()) list = *it;
  }
  // Exactly 1.0 is what `scale` keeps when no conversion applies, so the titles are returned
  // untouched, without rounding or filled-in fields.
  if (scale == 1.0) return list;
  for (auto& title : list) {
    if (!title.is_object()) continue;
    const double frame = number_or_zero(title, "frame") * scale;
    const double frames = number_or_zero(title, "frames") * scale;
    title["frame"] = whole_frames(frame, 0);
    // A title keeps at least one frame: from 30 to 24 a length of 1 would be 0.8. A missing
    // length, read as 0, also becomes 1.
    title["frames"] = whole_frames(frames, 1);
  }
  return list;
}

void place_subtitle_clips(SubsState& state, std::string_view id, const fs::path& folder) {
  const auto project = read_project(folder);
  const auto timeline = read_json(folder / "timeline.json");
  json::Value params = json::Value::object();
  params["clips"] = utf8_lossy((folder / "clips.tsv").string());
  json::Value fps = 0;
  if (timeline) {
    if (const auto it = timeline->find("fps"); it != timeline->end()) fps = *it;
  }
  // Passed on just as timeline.json holds it, or 0 when the file or the field is not there.
  params["fps"] = std::move(fps);
  params["track"] = placed_track(project);
  auto answer = subs_bridge_job(state, "place", std::move(params));
  if (!answer) {
    log_line("subs: " + std::string(id) + " — клипы не поставились на таймлайн: " + answer.error());
    // Only `place_err` changes on failure. `placed` keeps the earlier track, so a later try can
    // still find what was put there before.
    store_failure(state, folder, answer.error());
    return;
  }
  const auto track = answer_track(*answer);
  update_project(state, folder, [&](json::Value& p) {
    p["placed"] = track;
    p["place_err"] = "";
    // Rendered clips report no lost edits, so a count left by an earlier titles placement is
    // cleared.
    p["lost_edits"] = 0;
  });
}

void place_subtitle_titles(SubsState& state, std::string_view id, const fs::path& folder, bool keep) {
  const auto project = read_project(folder);
  const auto timeline = read_json(folder / "timeline.json").value_or(json::Value::object());
  const auto titles = read_json(folder / "titles.json").value_or(json::Value::object());
  const auto studio = state.studio_data();
  const fs::path subs_dir = studio ? *studio / "subs" : fs::path();

  std::string bin = kTemplateBin;
  if (studio) {
    if (const auto styles = read_json(subs_dir / "styles.json")) {
      if (const auto it = styles->find("bin"); it != styles->end() && it->is_string()) bin = it->get<std::string>();
    }
  }
  json::Value params = json::Value::object();
  // When timeline.json gives no numeric rate, 0 is passed and the titles keep the layout's own
  // frames.
  params["titles"] = scaled_titles(titles, number_or_zero(timeline, "fps"));
  const auto tpl = titles.find("template");
  params["tpl"] = tpl != titles.end() ? *tpl : json::Value("");
  params["tbin"] = bin;
  // The file name is built from the default bin name, even when styles.json gives `tbin` another
  // one.
  params["drb"] = studio ? utf8_lossy((subs_dir / (std::string(kTemplateBin) + ".drb")).string()) : std::string();
  params["fonts"] = studio ? install_fonts(state, subs_dir) : json::Value::array();
  params["keep"] = keep;
  params["name"] = kTrackName;
  params["track"] = placed_track(project);
  auto answer = subs_bridge_job(state, "titles", std::move(params));
  if (!answer) {
    log_line("subs: " + std::string(id) + " — не поставились на таймлайн: " + answer.error());
    store_failure(state, folder, answer.error());
    return;
  }
  const auto track = answer_track(*answer);
  // `kept_edits` is stored in whatever form the bridge sent it, with 0 when absent, whereas
  // `lost_edits` is reduced to an integer.
  json::Value kept = 0;
  if (answer->is_object()) {
    if (const auto it = answer->find("kept_edits"); it != answer->end()) kept = *it;
  }
  const auto lost = integer_or_zero(*answer, "lost_edits");
  update_project(state, folder, [&](json::Value& p) {
    p["placed"] = track;
    p["place_err"] = "";
    p["kept_edits"] = kept;
    p["lost_edits"] = lost;
  });
}

}  // namespace zv::subs
