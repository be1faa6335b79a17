/*
 * Turns a queue entry into a sequence of engine runs and writes what they yield back to the
 * project's record. run_subs_job repeats one_pass until the style a pass worked with is still the
 * project's style at its end, the job is cancelled or a step fails. A pass hands results from step
 * to step through files in the project folder, and its first failed step ends it with that step's
 * error. The info lines belong to the job and keep growing across its steps and passes.
 */
#include "subs/job_pass.h"

#include <charconv>
#include <system_error>
#include <vector>

#include "records/files.h"
#include "records/text.h"
#include "subs/placement.h"
#include "subs/project_store.h"
#include "subs/words.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxCatalogBytes = 16ull * 1024 * 1024;

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A size that cannot be read, as for a missing file, counts as empty.
bool non_empty_file(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return !ec && size > 0;
}

// The pieces are views into `text`, which must outlive them. Empty fields are kept, so field
// numbers stay right: "a\t\tb" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

StepResult engine(const JobContext& job, std::vector<std::string> args) {
  args.insert(args.begin(), "subs");
  return subs_spawn_engine(job, args);
}

// The phrases step: the engine run, then phrases_ok, heuristic and the reported allowance.
StepResult phrases_step(const JobContext& job, const fs::path& folder) {
  set_job_stage(job.state, folder, job.id, "phrases");
  auto result = engine(job, {"phrases", folder.string()});
  if (!result.ok()) return result;
  bool heuristic = false;
  // The lines searched are those of the whole job so far, so a "heuristic" line from the words
  // step would count as well.
  for (const auto& line : job.info) heuristic = heuristic || line.starts_with("heuristic");
  const auto left = allowance_from_done(result.text);
  const auto today = day_number(std::chrono::system_clock::now());
  // Set only after a successful run: one_pass skips the phrases when `phrases_ok` is there and
  // resp.txt is not empty, so an interrupted step is run again. Without a readable allowance the
  // stored `left` and `left_day` stay as they were.
  update_project(job.state, folder, [&](json::Value& project) {
    project["phrases_ok"] = true;
    project["heuristic"] = heuristic;
    if (left) {
      project["left"] = *left;
      project["left_day"] = today;
    }
  });
  return result;
}

// One pass from the project's record to its result; `mode` as the entry's.
StepResult one_pass(const JobContext& job, const fs::path& folder, std::uint8_t mode, std::string& style) {
  const auto project = read_project(folder);
  const auto kind = project.find("kind");
  const bool timeline = kind != project.end() && kind->is_string() && kind->get<std::string>() == "timeline";

  if (mode == 0) {
    if (timeline) {
      if (auto synced = sync_timeline(job.state, folder); !synced.ok()) return synced;
    }
    if (!is_regular(folder / "words.json")) {
      set_job_stage(job.state, folder, job.id, "words");
      if (auto words = ensure_words(job, folder); !words.ok()) return words;
    }
    // Read after the timeline check, which may have thrown the phrases away.
    const bool phrases_done = non_empty_file(folder / "resp.txt") && read_project(folder).contains("phrases_ok");
    if (!phrases_done) {
      if (auto phrases = phrases_step(job, folder); !phrases.ok()) return phrases;
    }
  }

  // Read as late as possible, after words and phrases, so a style chosen during those steps is
  // used at once and costs no second pass. It is handed back through the reference for
  // run_subs_job to compare.
  style = project_style(folder);
  if (mode == 3) return StepResult::failure(job_error("no_mov", ""));
  const auto studio = job.state.studio_data();
  // Here styles.json only has to exist. A catalog.tsv that cannot be read is no error: `look`
  // stays empty and the job takes the titles branch.
  if (!studio || !is_regular(*studio / "subs" / "styles.json")) return StepResult::failure(job_error("no_styles", ""));
  const auto subs_dir = *studio / "subs";
  const bool has_job = is_regular(folder / "job" / "job.json");
  std::optional<std::string> look;
  if (auto catalog = files::read_regular_file(subs_dir / "catalog.tsv", kMaxCatalogBytes)) {
    look = catalog_look(*catalog, style);
  }
  // Mode 0 builds the job anew even over an old job.json, while modes 1 and 2 reuse it. Without a
  // job.json they too have to start with the "job" step.
  const bool restyle = has_job && mode != 0;

  if (look) {
    if (auto run = engine(job, {restyle ? "restyle" : "job", folder.string(), *look}); !run.ok()) return run;
    set_job_stage(job.state, folder, job.id, "render");
    if (auto run = engine(job, {"render", folder.string(), subs_dir.string()}); !run.ok()) return run;
    set_look_kind_fx(job.state, folder);
    if (timeline) {
      set_job_stage(job.state, folder, job.id, "place");
      // Placement returns nothing, so a clip that does not reach the timeline leaves `place_err`
      // in the record while the job itself still succeeds.
      place_subtitle_clips(job.state, job.id, folder);
    }
  } else {
    // A style without a look needs no "restyle" run: an existing job.json is left as it is and
    // "titles" gets the style itself.
    if (!restyle) {
      if (auto run = engine(job, {"job", folder.string(), ""}); !run.ok()) return run;
    }
    set_job_stage(job.state, folder, job.id, "titles");
    if (auto run = engine(job, {"titles", folder.string(), style, subs_dir.string()}); !run.ok()) return run;
    set_look_kind_live(job.state, folder);
    if (timeline) {
      set_job_stage(job.state, folder, job.id, "place");
      place_subtitle_titles(job.state, job.id, folder, mode == 1);
    }
  }
  return StepResult::success();
}

}  // namespace

StepResult run_subs_job(SubsState& state, const SubsQueueEntry& entry, const fs::path& folder) {
  std::vector<std::string> info;
  const JobContext job{state, entry.id, info};
  std::uint8_t mode = entry.mode;
  for (;;) {
    std::string style;
    auto result = one_pass(job, folder, mode, style);
    if (!result.ok()) return result;
    // Compares with the style the pass used, so a change made and undone meanwhile goes unnoticed.
    // Without the cancel check, a cancelled job whose style had changed would start another pass.
    if (project_style(folder) == style || is_cancelled(state, entry.id)) return result;
    mode = 1;  // the style was changed while the job ran
  }
}

bool is_style_id(std::string_view text) {
  if (text.empty() || text.size() > 39) return false;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string project_style(const fs::path& folder) {
  auto style = project_recipe(folder);
  return is_style_id(style) ? style : "base";
}

// A row that names the style but lacks a needed field is skipped, and a later row may still match.
// Fields "neon", "A", "B", "x", "y" and an empty sixth give "look=A/B&vfx=-&enter=none&exit=own".
// The '\r' is cut first because it would otherwise end up in the sixth field.
std::optional<std::string> catalog_look(std::string_view catalog, std::string_view style) {
  for (auto line : split(catalog, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto f = split(line, '\t');
    if (f.size() < 6 || f[0] != style || f[1].empty() || f[2].empty()) continue;
    return "look=" + std::string(f[1]) + "/" + std::string(f[2]) + "&vfx=" + std::string(f[5].empty() ? "-" : f[5]) +
           "&enter=none&exit=own";
  }
  return std::nullopt;
}

// from_chars takes no leading '+', so one is removed by hand: "+5 left" gives 5. "++5", "7x", "-2"
// and a number too large for 64 bits give nothing, as the whole word must be used up.
std::optional<std::int64_t> allowance_from_done(std::string_view text) {
  const auto words = split_unicode_space(text);
  if (words.empty()) return std::nullopt;
  auto word = words.front();
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size() || v < -1) return std::nullopt;
  return v;
}

// Second 86399 is still day 0 and 86400 is day 1. Times before 1970 are caught before the cast,
// which would turn a negative count into a huge one.
std::uint64_t day_number(std::chrono::system_clock::time_point now) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s) / 86400;
}

}  // namespace zv::subs
