/*
 * Builds the JSON picture of a music job from its stored state and the files in its folders. The
 * state is the base; the running flag, clips, duration and phrases are set over it, while preview
 * and waveform are replaced only if their files can be used. The clip list has its own reader,
 * which parses a tab-separated file line by line and leaves out lines it cannot use.
 */
#include "music/state_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "music/job_queue.h"
#include "music/phrases.h"
#include "records/files.h"
#include "records/text.h"
#include "subs/numbers.h"
#include "subs/project_store.h"

namespace zv::music {
namespace fs = std::filesystem;

namespace {

double field_number(std::string_view text) {
  return subs::parse_decimal(trim_unicode_space(text)).value_or(0.0);
}

json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

std::int64_t section_index(std::string_view text) {
  // Field "2.9" is cut to 2 and gives index 1; unreadable text counts as 0 and gives -1.
  const double v = std::trunc(field_number(text));
  if (std::isnan(v)) return -1;
  // Half the integer range leaves room for the cast and the subtraction. The full maximum, as a
  // double, rounds up to 2^63, which no longer fits the integer type.
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min() / 2);
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
  return static_cast<std::int64_t>(std::clamp(v, lo, hi)) - 1;
}

// Empty fields are kept, so columns hold their positions; an empty line gives one empty field. The
// views point into `line`, whose text must outlive them.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

// The text of `key` when it names an existing regular file.
std::optional<std::string> existing_file(const json::Value& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  const auto& p = it->get_ref<const std::string&>();
  if (p.empty() || !files::is_regular(fs::path(p))) return std::nullopt;
  return p;
}

}  // namespace

json::Value read_music_clips(const fs::path& project_folder) {
  json::Value clips = json::Value::array();
  const auto text = files::read_file(music_folder(project_folder) / "clips.tsv");
  if (!text || !json::is_utf8(*text)) return clips;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A line break at the very end leaves `rest` empty, so no extra blank line is read after it.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto f = split_tabs(line);
    if (f.size() < 4 || f[0].empty() || !files::is_regular(fs::path(std::string(f[0])))) continue;
    json::Value c = json::Value::object();
    c["path"] = std::string(f[0]);
    c["start"] = finite_or_null(field_number(f[1]));
    c["len"] = finite_or_null(field_number(f[2]));
    // Converts the file's numbering from 1 to an index from 0.
    c["n"] = section_index(f[3]);
    c["in"] = finite_or_null(f.size() > 4 ? field_number(f[4]) : 0.0);
    c["track"] = f.size() > 5 ? std::string(f[5]) : std::string();
    clips.push_back(std::move(c));
  }
  return clips;
}

json::Value music_state_report(MusicState& music, std::string_view id, const fs::path& project_folder) {
  json::Value r = load_music_state(project_folder);
  const bool alive = music_job_running(music, id);
  // A stored state of work in progress with no running job behind it means that the run ended
  // early, so it is shown as "stopped". Only the report is changed, not the stored state. Other
  // values, such as a finished or failed state, pass through.
  if (const auto st = r.find("state"); !alive && st != r.end() && st->is_string()) {
    const auto& s = st->get_ref<const std::string&>();
    if (s == "fit" || s == "pick" || s == "words" || s == "queue" || s == "tracks") *st = "stopped";
  }
  r["running"] = alive;
  r["clips"] = read_music_clips(project_folder);
  r["dur"] = finite_or_null(music_duration(project_folder));
  r["phrases"] = phrases_to_json(phrases_from_words(subs::read_json(project_folder / "words.json").value_or(nullptr)));

  const auto folder = music_folder(project_folder);
  if (const auto preview = subs::read_json(folder / "preview.json")) {
    const auto mix = existing_file(*preview, "file");
    const auto alone = existing_file(*preview, "music");
    // The preview is given only as a pair: if either file is gone, nothing is set here.
    if (mix && alone) {
      const auto v = preview->find("voice");
      json::Value p = json::Value::object();
      p["mix"] = *mix;
      p["music"] = *alone;
      // Anything but a boolean true counts as false.
      p["voice"] = v != preview->end() && v->is_boolean() && v->get<bool>();
      r["preview"] = std::move(p);
    }
  }
  if (const auto wave = subs::read_json(folder / "voice_wave.json")) {
    const auto peaks = wave->find("peaks");
    if (peaks != wave->end() && peaks->is_array()) {
      const auto rate = wave->find("rate");
      json::Value w = json::Value::object();
      w["rate"] = rate != wave->end() ? *rate : json::Value(nullptr);
      w["peaks"] = *peaks;
      r["voice_wave"] = std::move(w);
    }
  }
  // Dropped from the report alone; the stored list stays for track planning.
  r.erase("own");
  r["id"] = std::string(id);
  return r;
}

}  // namespace zv::music
